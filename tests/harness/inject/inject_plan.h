#pragma once

// Which report of an injected stream goes out when, and the closing summary line: plain
// functions shared by corvelle-inject and its tests.

#include <cstdint>
#include <string>

#include "tests/harness/inject/inject_options.h"

// Reports in the stream, skipped ones included: rate × seconds, rounded.
int64_t reportCount(const InjectOptions& options);

// Report `index` (0-based) is the (index + 1)th: every Nth report is the one whose number is a
// multiple of N. A report both skipped and late is skipped.
bool isSkipped(const InjectOptions& options, int64_t index);
bool isLate(const InjectOptions& options, int64_t index);

// Deadline of report `index` in counter ticks after the stream's start: index / rate seconds,
// computed from the start each time so that no rounding accumulates.
int64_t deadlineTicks(int64_t index, double rateHz, int64_t ticksPerSecond);

struct InjectSummary {
    int64_t sent = 0;      // SendInput calls that inserted their report
    int64_t skipped = 0;   // reports left out on purpose
    int64_t late = 0;      // reports sent late on purpose (and sent)
    double seconds = 0;    // from the first report's deadline to the last report sent
    int64_t lastSlot = 0;  // index of the last report sent: the deadlines kept in `seconds`
};

// {"sent":N,"skipped":N,"late":N,"seconds":S,"rateHz":R}: rateHz is lastSlot / seconds, the
// rate of the deadlines actually kept (skipped slots count), null without two reports sent.
std::string injectSummaryJson(const InjectSummary& summary);
