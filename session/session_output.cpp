#include "session/session_output.h"

#include <charconv>
#include <cstdio>
#include <cstring>
#include <optional>

namespace {

constexpr const char* kHeaderStart = "# corvelle-probe ";
constexpr const char* kDashboardHeaderStart = "# Corvelle ";  // a session the dashboard saved
constexpr const char* kDeviceKey = ", device: ";
constexpr const char* kBackgroundStart = "# background reports: ";

void appendKey(std::string& out, const char* key) {
    if (out.back() != '{') out += ',';
    out += '"';
    out += key;
    out += "\":";
}

// Shortest text that reads back as the same double: exact for whole nanoseconds in µs or s.
void appendExact(std::string& out, double value) {
    char buf[40];
    const auto res = std::to_chars(buf, buf + sizeof buf, value);
    out.append(buf, res.ptr);
}

void appendNine(std::string& out, double value) {
    char buf[40];
    const auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::general, 9);
    out.append(buf, res.ptr);
}

void appendInt(std::string& out, int64_t value) {
    char buf[24];
    const auto res = std::to_chars(buf, buf + sizeof buf, value);
    out.append(buf, res.ptr);
}

// A figure the session may not know: null then.
void appendNineOrNull(std::string& out, const std::optional<double>& value) {
    if (value) {
        appendNine(out, *value);
    } else {
        out += "null";
    }
}

void appendExactOrNull(std::string& out, const std::optional<double>& value) {
    if (value) {
        appendExact(out, *value);
    } else {
        out += "null";
    }
}

void appendIntOrNull(std::string& out, const std::optional<int64_t>& value) {
    if (value) {
        appendInt(out, *value);
    } else {
        out += "null";
    }
}

bool startsWith(const char* text, std::size_t length, const char* prefix) {
    const std::size_t n = std::strlen(prefix);
    return length >= n && std::memcmp(text, prefix, n) == 0;
}

// Strict non-negative decimal, no sign, at least one digit.
bool readCount(const char*& p, const char* end, int64_t& value) {
    const auto res = std::from_chars(p, end, value);
    if (res.ec != std::errc() || res.ptr == p || *p == '-' || value < 0) return false;
    p = res.ptr;
    return true;
}

}  // namespace

std::string jsonString(const std::string& utf8) {
    std::string out = "\"";
    for (const char c : utf8) {
        const unsigned char byte = static_cast<unsigned char>(c);
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        default:
            if (byte < 0x20 || byte == 0x7F) {
                char escaped[8];
                std::snprintf(escaped, sizeof escaped, "\\u%04x", byte);
                out += escaped;
            } else {
                out += c;  // UTF-8 passes through as it is
            }
        }
    }
    out += '"';
    return out;
}

std::string summaryJson(const SessionFigures& f, const SessionContext& context) {
    std::string out = "{\"summary\":{";
    appendKey(out, "reports");
    appendInt(out, f.reports);
    appendKey(out, "seconds");
    appendExact(out, f.seconds);
    appendKey(out, "meanRateHz");
    appendNine(out, f.meanRateHz);
    appendKey(out, "baseIntervalUs");
    appendExact(out, f.baseIntervalUs);
    appendKey(out, "p1IntervalUs");
    appendExact(out, f.p1IntervalUs);
    appendKey(out, "p99IntervalUs");
    appendExact(out, f.p99IntervalUs);
    appendKey(out, "longestGapUs");
    appendExact(out, f.longestGapUs);
    appendKey(out, "low1PercentHz");
    appendNine(out, f.low1PercentHz);
    appendKey(out, "missedReports");
    appendInt(out, f.missedReports);
    appendKey(out, "lateReports");
    appendInt(out, f.lateReports);
    appendKey(out, "unresolvedReports");
    appendInt(out, f.unresolvedReports);
    appendKey(out, "idleGaps");
    appendInt(out, f.idleGaps);
    appendKey(out, "idleSeconds");
    appendExact(out, f.idleSeconds);
    appendKey(out, "motionLimitedShare");
    appendNineOrNull(out, f.motionLimitedShare);
    appendKey(out, "motionSkippedBeats");
    appendIntOrNull(out, f.motionSkippedBeats);
    appendKey(out, "dropouts");
    appendIntOrNull(out, f.dropouts);
    appendKey(out, "longestDropoutMs");
    appendExactOrNull(out, f.longestDropoutMs);
    appendKey(out, "backgroundShare");
    if (context.deliveredReports > 0) {
        appendNine(out, static_cast<double>(context.backgroundReports) / static_cast<double>(context.deliveredReports));
    } else {
        out += "null";
    }
    appendKey(out, "device");
    out += context.hasDevice ? jsonString(context.device) : "null";
    out += "}}";
    return out;
}

std::string traceHeaderLine(const std::string& version, const std::string& startedUtc, const std::string& device,
                            bool fromDashboard) {
    std::string out = fromDashboard ? kDashboardHeaderStart : kHeaderStart;
    out += version;
    out += ", started ";
    out += startedUtc;
    out += kDeviceKey;
    for (const char c : device) {
        const unsigned char byte = static_cast<unsigned char>(c);
        out += (byte < 0x20 || byte == 0x7F) ? ' ' : c;
    }
    return out;
}

std::string backgroundNoteLine(int64_t backgroundReports, int64_t deliveredReports) {
    std::string out = kBackgroundStart;
    appendInt(out, backgroundReports);
    out += " of ";
    appendInt(out, deliveredReports);
    return out;
}

bool readTraceHeader(const char* text, std::size_t length, SessionContext& context) {
    if (length > 0 && text[length - 1] == '\r') --length;
    if (!startsWith(text, length, kHeaderStart) && !startsWith(text, length, kDashboardHeaderStart)) return false;
    const std::string line(text, length);
    const std::size_t key = line.find(kDeviceKey);
    if (key == std::string::npos) return false;
    context.hasDevice = true;
    context.device = line.substr(key + std::strlen(kDeviceKey));
    return true;
}

bool readBackgroundNote(const char* text, std::size_t length, SessionContext& context) {
    if (length > 0 && text[length - 1] == '\r') --length;
    if (!startsWith(text, length, kBackgroundStart)) return false;
    const char* p = text + std::strlen(kBackgroundStart);
    const char* end = text + length;
    int64_t background = 0;
    int64_t delivered = 0;
    if (!readCount(p, end, background)) return false;
    if (end - p < 4 || std::memcmp(p, " of ", 4) != 0) return false;
    p += 4;
    if (!readCount(p, end, delivered) || p != end || background > delivered) return false;
    context.backgroundReports = background;
    context.deliveredReports = delivered;
    return true;
}
