// The snapshot: what it shows before a rate sample, before an analysis, and after silence.

#include <gtest/gtest.h>

#include "engine/rate_analyzer.h"
#include "tests/engine/test_clock.h"

namespace {

class Snapshot : public ::testing::Test {
protected:
    // The engine reads the clock once when it is built: at 0.
    bool clockAtZero = (test_clock::set(0), true);
    RateAnalyzer engine{test_clock::read};
};

TEST_F(Snapshot, AfterConstructionEverythingIsZero) {
    expectEmptySnapshot(engine.snapshot());
}

TEST_F(Snapshot, DefaultClockEngineStartsAtZeroToo) {
    RateAnalyzer steady;
    expectEmptySnapshot(steady.snapshot());
    steady.update();
    EXPECT_EQ(steady.snapshot().currentHz, 0.0f);
}

TEST_F(Snapshot, MinimumIsHiddenUntilTheFirstRateSample) {
    // A rate measured before the warm-up ends: the engine's minimum still holds the
    // largest float, and the snapshot shows 0 for all three running figures.
    reportEvenly(engine, -100 * kMs, 30 * kMs, 16);  // stamped before construction
    updateAt(engine, 350 * kMs);
    const RateSnapshot s = engine.snapshot();
    EXPECT_GT(s.currentHz, 0.0f);
    EXPECT_FALSE(s.statsValid);
    EXPECT_EQ(s.maxHz, 0.0f);
    EXPECT_EQ(s.minHz, 0.0f);
    EXPECT_EQ(s.averageHz, 0.0f);
}

TEST_F(Snapshot, AnalysisFiguresAppearWithTheEighthInterval) {
    reportEvenly(engine, 10 * kMs, kMs, 8);  // 7 intervals
    updateAt(engine, 200 * kMs);
    RateSnapshot s = engine.snapshot();
    EXPECT_EQ(s.medianIntervalUs, 0.0f);
    EXPECT_EQ(s.binWidthUs, 0.0f);
    EXPECT_TRUE(s.histogram.empty());

    reportAt(engine, 201 * kMs);  // a discarded gap
    reportAt(engine, 202 * kMs);  // the eighth interval
    updateAt(engine, 400 * kMs);
    s = engine.snapshot();
    EXPECT_EQ(s.medianIntervalUs, 1000.0f);
    EXPECT_EQ(s.binWidthUs, 100.0f);
    ASSERT_EQ(s.histogram.size(), 25u);
    EXPECT_EQ(s.histogram[10], 8);
}

TEST_F(Snapshot, SilenceZeroesOnlyTheCurrentRate) {
    runSteady(engine, 0, 1600 * kMs, kMs, 10 * kMs);  // the last frame analyses every interval
    const RateSnapshot running = engine.snapshot();
    ASSERT_EQ(running.currentHz, 1000.0f);
    ASSERT_TRUE(running.statsValid);
    updateAt(engine, 1600 * kMs + 251 * kMs);
    const RateSnapshot silent = engine.snapshot();
    EXPECT_EQ(silent.currentHz, 0.0f);
    EXPECT_TRUE(silent.statsValid);
    EXPECT_EQ(silent.maxHz, running.maxHz);
    EXPECT_EQ(silent.minHz, running.minHz);
    EXPECT_EQ(silent.averageHz, running.averageHz);
    EXPECT_EQ(silent.medianIntervalUs, running.medianIntervalUs);
    EXPECT_EQ(silent.histogram, running.histogram);
    ASSERT_GE(silent.history.size(), running.history.size());
    for (std::size_t i = 0; i < running.history.size(); ++i) EXPECT_EQ(silent.history[i], running.history[i]);
}

}  // namespace
