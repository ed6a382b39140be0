/*
 * Works out from the options and a report's index alone whether and when that report goes out,
 * keeping no state between calls, and formats the finished stream's totals as JSON.
 */
#include "tests/harness/inject/inject_plan.h"

#include <charconv>
#include <cmath>

namespace {

void appendFixed(std::string& out, double value, int decimals) {
    char buffer[64];
    // to_chars ignores the locale, so the decimal separator stays a point as JSON requires. It
    // writes no terminating null; result.ptr marks the end.
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, decimals);
    out.append(buffer, result.ptr);
}

}  // namespace

int64_t reportCount(const InjectOptions& options) {
    return static_cast<int64_t>(std::llround(options.rateHz * options.seconds));
}

bool isSkipped(const InjectOptions& options, int64_t index) {
    return options.skipEvery > 0 && (index + 1) % options.skipEvery == 0;
}

bool isLate(const InjectOptions& options, int64_t index) {
    return options.lateEvery > 0 && !isSkipped(options, index) && (index + 1) % options.lateEvery == 0;
}

// Multiplying first leaves the division as the main source of rounding: index 691200000 at 10 MHz
// gives 6.912e15, below 2^53 and so exact in a double.
int64_t deadlineTicks(int64_t index, double rateHz, int64_t ticksPerSecond) {
    return static_cast<int64_t>(
        std::llround(static_cast<double>(index) * static_cast<double>(ticksPerSecond) / rateHz));
}

std::string injectSummaryJson(const InjectSummary& summary) {
    std::string out = "{\"sent\":" + std::to_string(summary.sent);
    out += ",\"skipped\":" + std::to_string(summary.skipped);
    out += ",\"late\":" + std::to_string(summary.late);
    out += ",\"seconds\":";
    appendFixed(out, summary.seconds, 6);
    out += ",\"rateHz\":";
    // Guards the division: JSON has no infinity or NaN.
    if (summary.lastSlot > 0 && summary.seconds > 0) {
        appendFixed(out, static_cast<double>(summary.lastSlot) / summary.seconds, 3);
    } else {
        out += "null";
    }
    out += '}';
    return out;
}
