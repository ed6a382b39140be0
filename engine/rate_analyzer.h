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

    RateAnalyzer(const RateAnalyzer&) = delete;
    RateAnalyzer& operator=(const RateAnalyzer&) = delete;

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

    // Not part of the guarded state: fixed at construction, read without the lock.
    const ClockFn clock;

    // Below the mutex, the state it guards, by stage: the time-point window, the current rate
    // and running figures, the history, the interval window, the last interval analysis.
    std::vector<float> workIntervals;  // main thread only; the analysis reorders it
    std::mutex mutex;                  // leaf lock over every field below
    std::deque<int64_t> recentTimes;   // ns, oldest first
    float currentHz;
    float maxHz;
    float minHz;
    double rateSum;
    int32_t rateCount;
    std::vector<float> history;  // Hz, oldest first, at most 600
    int64_t lastHistoryPush;
    int64_t runStart;
    bool statsValid;
    std::deque<float> intervals;  // µs, oldest first, at most 4096
    int64_t lastTime;
    bool hasLastTime;
    int64_t lastAnalysis;
    float medianIntervalUs;
    float baseRateHz;
    float jitterUs;
    float quality;
    float binWidthUs;
    int32_t abnormalCount;
    float abnormalRatio;
    std::vector<int32_t> histogram;  // empty or exactly 25 counts
};
