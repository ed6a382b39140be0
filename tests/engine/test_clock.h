#pragma once

#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "engine/rate_analyzer.h"

// The clock the engine tests drive: the engine reads whatever the test last set.
namespace test_clock {

inline int64_t nowNs = 0;

inline int64_t read() {
    return nowNs;
}

inline void set(int64_t ns) {
    nowNs = ns;
}

}  // namespace test_clock

constexpr int64_t kMs = 1'000'000;
constexpr int64_t kUs = 1'000;

// Delivers one report stamped t with the clock reading t, as a live report arrives.
inline void reportAt(RateAnalyzer& engine, int64_t t) {
    test_clock::set(t);
    engine.addReport(t);
}

// count reports, the first at first, then every step ns; returns the last time point.
inline int64_t reportEvenly(RateAnalyzer& engine, int64_t first, int64_t step, int count) {
    int64_t t = first;
    for (int i = 0; i < count; ++i) {
        t = first + step * i;
        reportAt(engine, t);
    }
    return t;
}

inline void updateAt(RateAnalyzer& engine, int64_t now) {
    test_clock::set(now);
    engine.update();
}

inline void resetAt(RateAnalyzer& engine, int64_t now) {
    test_clock::set(now);
    engine.reset();
}

// Live operation: a report every stepNs from first to last (inclusive), and an update at
// every report whose offset from first is a multiple of frameNs.
inline void runSteady(RateAnalyzer& engine, int64_t first, int64_t last, int64_t stepNs, int64_t frameNs) {
    for (int64_t t = first; t <= last; t += stepNs) {
        reportAt(engine, t);
        if ((t - first) % frameNs == 0) engine.update();
    }
}

// The current rate for n time points spanning spanNs, as the engine must compute it:
// the span in float seconds, then (n - 1) / span in float.
inline float expectedRate(int n, int64_t spanNs) {
    const float span = static_cast<float>(spanNs) / 1e9f;
    return static_cast<float>(n - 1) / span;
}

// What a snapshot holds right after construction or a reset: every number 0, the flag false and
// both arrays empty.
inline void expectEmptySnapshot(const RateSnapshot& s) {
    EXPECT_EQ(s.currentHz, 0.0f);
    EXPECT_EQ(s.maxHz, 0.0f);
    EXPECT_EQ(s.minHz, 0.0f);
    EXPECT_EQ(s.averageHz, 0.0f);
    EXPECT_FALSE(s.statsValid);
    EXPECT_TRUE(s.history.empty());
    EXPECT_TRUE(s.histogram.empty());
    EXPECT_EQ(s.binWidthUs, 0.0f);
    EXPECT_EQ(s.medianIntervalUs, 0.0f);
    EXPECT_EQ(s.baseRateHz, 0.0f);
    EXPECT_EQ(s.jitterUs, 0.0f);
    EXPECT_EQ(s.quality, 0.0f);
    EXPECT_EQ(s.abnormalCount, 0);
    EXPECT_EQ(s.abnormalRatio, 0.0f);
}
