// recentTimes stays bounded while no update runs (window minimised), without changing any
// figure of the next update.

#include <gtest/gtest.h>

#include <cstdint>
#include <deque>

#include "engine/rate_analyzer.h"
#include "tests/engine/test_clock.h"

namespace {

// A small deterministic generator for irregular report spacing.
struct Lcg {
    uint64_t state;
    uint32_t next() {
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        return static_cast<uint32_t>(state >> 33);
    }
};

void expectSameSnapshot(const RateSnapshot& a, const RateSnapshot& b) {
    EXPECT_EQ(a.currentHz, b.currentHz);
    EXPECT_EQ(a.maxHz, b.maxHz);
    EXPECT_EQ(a.minHz, b.minHz);
    EXPECT_EQ(a.averageHz, b.averageHz);
    EXPECT_EQ(a.statsValid, b.statsValid);
    EXPECT_EQ(a.history, b.history);
    EXPECT_EQ(a.histogram, b.histogram);
    EXPECT_EQ(a.binWidthUs, b.binWidthUs);
    EXPECT_EQ(a.medianIntervalUs, b.medianIntervalUs);
    EXPECT_EQ(a.baseRateHz, b.baseRateHz);
    EXPECT_EQ(a.jitterUs, b.jitterUs);
    EXPECT_EQ(a.quality, b.quality);
    EXPECT_EQ(a.abnormalCount, b.abnormalCount);
    EXPECT_EQ(a.abnormalRatio, b.abnormalRatio);
}

TEST(BoundedRecentTimes, AnHourAt8000HzWithoutUpdateStaysBoundedAndChangesNoFigure) {
    constexpr int64_t kHour = 3600LL * 1000 * kMs;
    constexpr int64_t kTail = 900 * kMs;  // the reference engine sees only the last 0.9 s
    constexpr std::size_t kMostEntries = 8192;

    test_clock::set(0);
    RateAnalyzer bounded(test_clock::read);
    RateAnalyzer reference(test_clock::read);  // never holds enough time points to trim
    std::deque<int64_t> lastSecond;            // every time point of the last second

    Lcg rng{42};
    int64_t t = 0;
    std::size_t most = 0;
    long long reports = 0;
    while (t < kHour) {
        t += 100'000 + static_cast<int64_t>(rng.next() % 50'001);  // 100..150 µs, 8000 Hz on average
        test_clock::set(t);
        bounded.addReport(t);
        if (t >= kHour - kTail) reference.addReport(t);
        lastSecond.push_back(t);
        while (t - lastSecond.front() > 1000 * kMs) lastSecond.pop_front();
        if (++reports % 4096 == 0) most = std::max(most, bounded.recentTimeCount());
    }
    most = std::max(most, bounded.recentTimeCount());
    EXPECT_GT(reports, 28'000'000);
    EXPECT_EQ(most, kMostEntries);  // reached, never passed

    // The first update after the stretch, 3 ms after the last report.
    const int64_t now = t + 3 * kMs;
    updateAt(bounded, now);
    updateAt(reference, now);

    // Reference computation from the kept time points: those at most 500 ms old.
    std::size_t n = 0;
    int64_t first = 0;
    for (int64_t p : lastSecond) {
        if (now - p <= 500 * kMs) {
            if (n == 0) first = p;
            ++n;
        }
    }
    EXPECT_EQ(bounded.recentTimeCount(), n);
    EXPECT_EQ(reference.recentTimeCount(), n);
    const RateSnapshot s = bounded.snapshot();
    EXPECT_EQ(s.currentHz, expectedRate(static_cast<int>(n), t - first));
    EXPECT_EQ(s.maxHz, s.currentHz);
    expectSameSnapshot(s, reference.snapshot());
    EXPECT_EQ(bounded.intervalCount(), 4096u);
}

TEST(BoundedRecentTimes, TrimmingKeepsATimePointExactly500msOld) {
    // 20,000 reports 50 µs apart (20 kHz): 10,001 of them lie within 500 ms of the last,
    // more than the bound of 8192, so the trimming in addReport decides what stays.
    test_clock::set(0);
    RateAnalyzer engine(test_clock::read);
    const int64_t last = reportEvenly(engine, 0, 50 * kUs, 20'000);
    EXPECT_EQ(engine.recentTimeCount(), 10'001u);
    updateAt(engine, last);
    EXPECT_EQ(engine.recentTimeCount(), 10'001u);
    EXPECT_EQ(engine.snapshot().currentHz, expectedRate(10'001, 500 * kMs));
    updateAt(engine, last + 1);
    EXPECT_EQ(engine.recentTimeCount(), 10'000u);
}

TEST(BoundedRecentTimes, StaleAndOutOfOrderReportsAfterAPauseKeepTheWindowExact) {
    // Corrected time points (stale replaced by now, out of order raised to lastTime) are
    // what the trimming measures against; the next update still sees every time point of
    // its last 500 ms.
    test_clock::set(0);
    RateAnalyzer engine(test_clock::read);
    int64_t t = reportEvenly(engine, 0, 100 * kUs, 9000);
    // A stale report (3 s old) delivered 10 s later: counted at the clock reading.
    test_clock::set(t + 10'000 * kMs);
    engine.addReport(t + 7'000 * kMs);
    t = reportEvenly(engine, t + 10'000 * kMs + 100 * kUs, 100 * kUs, 9000);
    test_clock::set(t);
    engine.addReport(t - 5 * kMs);  // out of order: counted at t
    updateAt(engine, t);
    EXPECT_EQ(engine.recentTimeCount(), 5002u);  // 5001 points on the 100 µs grid plus the repeat of t
    EXPECT_EQ(engine.snapshot().currentHz, expectedRate(5002, 500 * kMs));
}

}  // namespace
