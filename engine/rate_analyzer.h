#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <vector>

#include "engine/rate_snapshot.h"

// The clock the engine reads as "now": signed 64-bit nanoseconds of a steady clock.
// A plain function pointer, so tests and the replay tool drive time exactly and the report
// path pays no virtual dispatch.
using ClockFn = int64_t (*)();

// Nanoseconds of std::chrono::steady_clock: the clock report time points are expressed in.
int64_t steadyClockNs();

class RateAnalyzer {
public:
    explicit RateAnalyzer(ClockFn clock = steadyClockNs);

    // Input worker thread, once per delivered report.
    void addReport(int64_t timePointNs);

    // Main thread.
    void reset();
    void update();
    RateSnapshot snapshot();

    // Current window sizes, for tests and diagnostics.
    std::size_t recentTimeCount();
    std::size_t intervalCount();

private:
    void analyzeIntervals();

    // Fields follow in the engine's declaration order (see rate_analyzer.cpp).
};
