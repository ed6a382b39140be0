#pragma once

#include <cstdint>

#include "engine/report_motion.h"

// A hand that moves fast does not stop dead: it slows down over several reports before it
// rests, and speeds up over several after. A long gap between two reports that both carry fast
// motion is therefore the link losing reports (a wireless dropout, a loose cable), not the hand
// at rest. Without motion (unknown, or none) no gap is called a dropout.
class DropoutWatch {
public:
    static constexpr int64_t kMinGapNs = 50'000'000;  // longer than this between two fast reports
    // Several counts in one report: the hand was clearly moving. One or two counts is a hand
    // that may be about to stop.
    static constexpr int64_t kFastCounts = 4;

    // The gap this report closes, in ns, when it is a dropout; 0 otherwise.
    int64_t addReport(int64_t timeNs, ReportMotion motion);
    void reset() { *this = DropoutWatch(); }

private:
    bool started = false;
    int64_t lastTime = 0;
    bool lastFast = false;
};
