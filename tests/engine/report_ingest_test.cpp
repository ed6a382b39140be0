// Report ingest: interval acceptance, correction of stale, future and out-of-order time
// points, the 4096-interval window and reset.

#include <gtest/gtest.h>

#include <limits>

#include "engine/rate_analyzer.h"
#include "tests/engine/test_clock.h"

namespace {

class ReportIngest : public ::testing::Test {
protected:
    // The engine reads the clock once when it is built: at 0.
    bool clockAtZero = (test_clock::set(0), true);
    RateAnalyzer engine{test_clock::read};

    // Runs one update at least 200 ms after construction so that the analysis runs.
    RateSnapshot analysed(int64_t now) {
        updateAt(engine, now < 200 * kMs ? 200 * kMs : now);
        return engine.snapshot();
    }
};

TEST_F(ReportIngest, FirstReportYieldsNoIntervalOnlyATimePoint) {
    reportAt(engine, 5 * kMs);
    EXPECT_EQ(engine.intervalCount(), 0u);
    EXPECT_EQ(engine.recentTimeCount(), 1u);
}

struct IntervalCase {
    const char* name;
    int64_t gapNs;
    bool accepted;
    float valueUs;  // the interval the analysis sees when accepted
};

// The interval is the nanosecond difference converted to float, then divided by 1000 in
// float: 50,000,001 ns becomes 50,000,000.0f and so lies on the upper bound.
const IntervalCase kIntervalCases[] = {
    {"oneMillisecond", 1'000'000, true, 1000.0f},
    {"lowerBound", 100'000, true, 100.0f},
    {"upperBound", 50'000'000, true, 50000.0f},
    {"below", 99'000, false, 0},
    {"justBelowInNs", 99'999, false, 0},
    {"above", 50'001'000, false, 0},
    {"oneNsAboveRoundsToBound", 50'000'001, true, 50000.0f},
    {"fourNsAbove", 50'000'004, false, 0},
    {"fractional", 123'457, true, 123.457f},
};

TEST_F(ReportIngest, IntervalBoundsAreInclusive) {
    for (const IntervalCase& c : kIntervalCases) {
        SCOPED_TRACE(c.name);
        resetAt(engine, 0);
        // Eight equal gaps: the median shows the stored value.
        int64_t t = 1000 * kMs;
        for (int i = 0; i <= 8; ++i) reportAt(engine, t + c.gapNs * i);
        EXPECT_EQ(engine.recentTimeCount(), 9u);
        if (c.accepted) {
            ASSERT_EQ(engine.intervalCount(), 8u);
            const RateSnapshot s = analysed(test_clock::nowNs + 200 * kMs);
            EXPECT_EQ(s.medianIntervalUs, c.valueUs);
        } else {
            EXPECT_EQ(engine.intervalCount(), 0u);
        }
    }
}

TEST_F(ReportIngest, DiscardedIntervalStillMovesLastTime) {
    reportAt(engine, 10 * kMs);
    reportAt(engine, 10 * kMs + 99 * kUs);   // 99 µs: discarded
    reportAt(engine, 10 * kMs + 199 * kUs);  // 100 µs after the discarded report: accepted
    EXPECT_EQ(engine.intervalCount(), 1u);
    reportAt(engine, 200 * kMs);  // long pause: discarded
    reportAt(engine, 201 * kMs);  // measured from the report after the pause
    EXPECT_EQ(engine.intervalCount(), 2u);
    EXPECT_EQ(engine.recentTimeCount(), 5u);
}

struct CorrectionCase {
    const char* name;
    int64_t clockNs;      // engine clock when the first report arrives
    int64_t firstNs;      // its time point
    int64_t secondNs;     // the next report, delivered with the clock at secondNs
    bool secondAccepted;  // whether the interval between them is accepted
};

// The second report lies 1 ms after the first as stamped; if the first was replaced by the
// clock reading, the second lands before it and gives a 0 µs interval (discarded), or 50 µs.
const CorrectionCase kCorrectionCases[] = {
    {"exactlyTwoSecondsOldIsKept", 3000 * kMs, 1000 * kMs, 1001 * kMs, true},
    {"oneNsOlderIsReplaced", 3000 * kMs + 1, 1000 * kMs, 1001 * kMs, false},
    {"presentIsKept", 1000 * kMs, 1000 * kMs, 1001 * kMs, true},
    // 950 µs in the future: replaced by the clock, so the next report is 1000 µs later.
    {"futureIsReplaced", 1000 * kMs, 1000 * kMs + 950 * kUs, 1001 * kMs, true},
    // Replaced, the next report is 100 µs later (accepted); kept, it would be 99.999 µs.
    {"oneNsInTheFutureIsReplaced", 1000 * kMs, 1000 * kMs + 1, 1000 * kMs + 100 * kUs, true},
};

TEST_F(ReportIngest, StaleAndFutureTimePointsAreReplacedByTheClock) {
    for (const CorrectionCase& c : kCorrectionCases) {
        SCOPED_TRACE(c.name);
        resetAt(engine, 0);
        test_clock::set(c.clockNs);
        engine.addReport(c.firstNs);
        test_clock::set(std::max(c.secondNs, c.clockNs));
        engine.addReport(c.secondNs);
        EXPECT_EQ(engine.intervalCount(), c.secondAccepted ? 1u : 0u);
    }
}

TEST_F(ReportIngest, FutureTimePointJustAheadOfTheClockWouldBeTooShort) {
    // Control for futureIsReplaced: stamped 950 µs later without correction, the next
    // report would be only 50 µs after it.
    reportAt(engine, 1000 * kMs + 950 * kUs);
    reportAt(engine, 1001 * kMs);
    EXPECT_EQ(engine.intervalCount(), 0u);
}

TEST_F(ReportIngest, OutOfOrderTimePointIsStoredAsLastTime) {
    reportAt(engine, 10 * kMs);
    test_clock::set(10 * kMs);
    engine.addReport(5 * kMs);  // earlier than its predecessor: 0 µs, discarded
    EXPECT_EQ(engine.intervalCount(), 0u);
    // lastTime stayed at 10 ms: 50 µs later is too short (from 5 ms it would be 5050 µs).
    reportAt(engine, 10 * kMs + 50 * kUs);
    EXPECT_EQ(engine.intervalCount(), 0u);
    EXPECT_EQ(engine.recentTimeCount(), 3u);

    // The corrected time point is what recentTimes holds: 16 reports 30 ms apart span
    // 450 ms; a 17th stamped before them is counted at the last one's time, so the window
    // keeps its order and the rate is 16 intervals over 450 ms.
    resetAt(engine, 0);
    const int64_t last = reportEvenly(engine, 10 * kMs, 30 * kMs, 16);
    engine.addReport(5 * kMs);
    EXPECT_EQ(engine.recentTimeCount(), 17u);
    updateAt(engine, last);
    EXPECT_EQ(engine.snapshot().currentHz, expectedRate(17, 450 * kMs));
}

TEST_F(ReportIngest, WindowKeepsTheLast4096IntervalsInArrivalOrder) {
    // The first accepted interval is 5000 µs (in band and abnormal against a 1000 µs median).
    for (int extra : {4095, 4096}) {
        SCOPED_TRACE(extra);
        resetAt(engine, 0);
        reportAt(engine, 1000 * kMs);
        int64_t t = 1005 * kMs;
        reportAt(engine, t);
        t = reportEvenly(engine, t + kMs, kMs, extra);
        EXPECT_EQ(engine.intervalCount(), 4096u);
        const RateSnapshot s = analysed(t + 200 * kMs);
        EXPECT_EQ(s.medianIntervalUs, 1000.0f);
        EXPECT_EQ(s.abnormalCount, extra == 4095 ? 1 : 0) << "the 4097th interval evicts the oldest";
    }
}

TEST_F(ReportIngest, ResetEmptiesEverything) {
    runSteady(engine, 0, 1200 * kMs, kMs, 10 * kMs);
    RateSnapshot before = engine.snapshot();
    ASSERT_TRUE(before.statsValid);
    ASSERT_FALSE(before.history.empty());
    ASSERT_EQ(before.histogram.size(), 25u);

    engine.reset();
    EXPECT_EQ(engine.recentTimeCount(), 0u);
    EXPECT_EQ(engine.intervalCount(), 0u);
    expectEmptySnapshot(engine.snapshot());

    // The first report after a reset forms no interval with the last one before it.
    reportAt(engine, 1201 * kMs);
    EXPECT_EQ(engine.intervalCount(), 0u);
}

TEST_F(ReportIngest, ResetRestartsTheCadencesFromItsClockReading) {
    // Construction at 0, reset at 1000 ms: the next history sample is due at 1050 ms, the
    // next analysis at 1200 ms and the warm-up ends at 1400 ms.
    updateAt(engine, 60 * kMs);
    ASSERT_EQ(engine.snapshot().history.size(), 1u);
    test_clock::set(1000 * kMs);
    engine.reset();
    updateAt(engine, 1050 * kMs - 1);
    EXPECT_TRUE(engine.snapshot().history.empty());
    updateAt(engine, 1050 * kMs);
    EXPECT_EQ(engine.snapshot().history.size(), 1u);

    reportEvenly(engine, 1050 * kMs, kMs, 10);  // 9 intervals of 1000 µs
    updateAt(engine, 1200 * kMs - 1);
    EXPECT_EQ(engine.snapshot().medianIntervalUs, 0.0f);
    updateAt(engine, 1200 * kMs);
    EXPECT_EQ(engine.snapshot().medianIntervalUs, 1000.0f);
}

TEST_F(ReportIngest, ExtremeTimePointsDoNotOverflow) {
    // A replayed trace may carry any int64; the engine must stay defined (UBSan checks).
    const int64_t lo = std::numeric_limits<int64_t>::min();
    const int64_t hi = std::numeric_limits<int64_t>::max();
    test_clock::set(hi);
    engine.addReport(lo);  // stale by far more than 2 s: replaced by the clock
    engine.addReport(hi);
    test_clock::set(lo);
    engine.addReport(lo);  // earlier than lastTime: raised to it
    engine.update();
    engine.reset();
    engine.addReport(hi);  // in the future: replaced
    engine.addReport(lo);
    engine.update();
    test_clock::set(hi);
    engine.update();
    EXPECT_EQ(engine.intervalCount(), 0u);
}

}  // namespace
