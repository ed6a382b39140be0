// The per-frame update: current rate, silence, warm-up, running statistics and history.

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "engine/rate_analyzer.h"
#include "tests/engine/test_clock.h"

namespace {

class RateStatistics : public ::testing::Test {
protected:
    // The engine reads the clock once when it is built: at 0.
    bool clockAtZero = (test_clock::set(0), true);
    RateAnalyzer engine{test_clock::read};
};

struct WindowCase {
    const char* name;
    int points;      // reports, evenly spread, the last at the update's clock reading
    int64_t spanNs;  // from the first to the last
    bool rateSet;
};

const WindowCase kWindowCases[] = {
    {"sixteenOver450ms", 16, 450 * kMs, true},  {"sixteenOver449ms", 16, 449 * kMs, false},
    {"fifteenOver450ms", 15, 450 * kMs, false}, {"sixteenCoinciding", 16, 0, false},
    {"steady1000Hz", 501, 500 * kMs, true},     {"seventeenOver480ms", 17, 480 * kMs, true},
};

TEST_F(RateStatistics, RateNeedsSixteenTimePointsSpanning450ms) {
    for (const WindowCase& c : kWindowCases) {
        SCOPED_TRACE(c.name);
        resetAt(engine, 0);
        const int64_t end = 2000 * kMs;
        const int64_t first = end - c.spanNs;
        for (int i = 0; i < c.points; ++i) {
            reportAt(engine, first + (c.points > 1 ? c.spanNs * i / (c.points - 1) : 0));
        }
        updateAt(engine, end);
        EXPECT_EQ(engine.recentTimeCount(), static_cast<std::size_t>(c.points));
        const RateSnapshot s = engine.snapshot();
        EXPECT_EQ(s.currentHz, c.rateSet ? expectedRate(c.points, c.spanNs) : 0.0f);
        EXPECT_EQ(s.statsValid, c.rateSet);
    }
}

TEST_F(RateStatistics, SixteenOver450msIsAboutThirtyThreeHertz) {
    reportEvenly(engine, 1000 * kMs, 30 * kMs, 16);
    updateAt(engine, 1450 * kMs);
    EXPECT_NEAR(engine.snapshot().currentHz, 15.0 / 0.45, 1e-4);
}

TEST_F(RateStatistics, SteadyThousandHertzKeeps501TimePoints) {
    runSteady(engine, 0, 3000 * kMs, kMs, 16 * kMs);
    updateAt(engine, 3000 * kMs);
    EXPECT_EQ(engine.recentTimeCount(), 501u) << "a time point exactly 500 ms old stays";
    EXPECT_EQ(engine.snapshot().currentHz, 1000.0f);
    updateAt(engine, 3000 * kMs + 1);
    EXPECT_EQ(engine.recentTimeCount(), 500u);
}

TEST_F(RateStatistics, ShrinkingWindowKeepsTheLastRateThenSilenceZeroesIt) {
    runSteady(engine, 0, 2000 * kMs, kMs, 10 * kMs);
    ASSERT_EQ(engine.snapshot().currentHz, 1000.0f);
    const int64_t last = 2000 * kMs;

    // 20 ms later the window still holds 481 points spanning 480 ms: a new rate.
    updateAt(engine, last + 20 * kMs);
    EXPECT_EQ(engine.snapshot().currentHz, expectedRate(481, 480 * kMs));
    const float held = engine.snapshot().currentHz;

    // 60 ms later the span is 440 ms: the rate holds its last value.
    updateAt(engine, last + 60 * kMs);
    EXPECT_EQ(engine.snapshot().currentHz, held);

    // Exactly 250 ms after the last report reports still count as flowing.
    updateAt(engine, last + 250 * kMs);
    EXPECT_EQ(engine.snapshot().currentHz, held);
    EXPECT_EQ(engine.recentTimeCount(), 251u);

    // One nanosecond more: silence.
    updateAt(engine, last + 250 * kMs + 1);
    EXPECT_EQ(engine.snapshot().currentHz, 0.0f);
    EXPECT_EQ(engine.recentTimeCount(), 0u);
}

TEST_F(RateStatistics, NoReportSinceResetMeansSilence) {
    updateAt(engine, 10 * kMs);
    EXPECT_EQ(engine.snapshot().currentHz, 0.0f);
    EXPECT_EQ(engine.recentTimeCount(), 0u);
}

struct WarmUpCase {
    const char* name;
    int64_t updateNs;  // update clock reading; construction at 0
    bool sampled;
};

const WarmUpCase kWarmUpCases[] = {
    {"justBefore", 400 * kMs - 1, false},
    {"exactly", 400 * kMs, true},
    {"after", 401 * kMs, true},
};

TEST_F(RateStatistics, WarmUpWithholdsSamplesFor400ms) {
    for (const WarmUpCase& c : kWarmUpCases) {
        SCOPED_TRACE(c.name);
        resetAt(engine, 0);
        // Time points stamped before the reset and delivered after it: a rate is measured
        // long before the warm-up ends.
        const int64_t last = c.updateNs;
        reportEvenly(engine, last - 450 * kMs, 30 * kMs, 16);
        updateAt(engine, last);
        const RateSnapshot s = engine.snapshot();
        EXPECT_EQ(s.currentHz, expectedRate(16, 450 * kMs));
        EXPECT_EQ(s.statsValid, c.sampled);
        EXPECT_EQ(s.maxHz, c.sampled ? s.currentHz : 0.0f);
        EXPECT_EQ(s.minHz, c.sampled ? s.currentHz : 0.0f);
        EXPECT_EQ(s.averageHz, c.sampled ? s.currentHz : 0.0f);
    }
}

TEST_F(RateStatistics, MaximumMinimumAndAverageAreTakenOverFrames) {
    // Three frames, each measuring a different rate from a fresh burst of 16+ reports.
    struct Burst {
        int points;
        int64_t spanNs;
    };
    const Burst bursts[] = {{16, 450 * kMs}, {41, 480 * kMs}, {21, 460 * kMs}};
    std::vector<float> rates;
    int64_t start = 1000 * kMs;
    for (const Burst& b : bursts) {
        for (int i = 0; i < b.points; ++i) reportAt(engine, start + b.spanNs * i / (b.points - 1));
        const int64_t end = start + b.spanNs;
        updateAt(engine, end);
        rates.push_back(expectedRate(b.points, b.spanNs));
        ASSERT_EQ(engine.snapshot().currentHz, rates.back());
        start = end + 600 * kMs;  // the next burst starts with an empty window
        updateAt(engine, end + 300 * kMs);
        ASSERT_EQ(engine.snapshot().currentHz, 0.0f);
    }
    const RateSnapshot s = engine.snapshot();
    EXPECT_TRUE(s.statsValid);
    EXPECT_EQ(s.maxHz, rates[1]);
    EXPECT_EQ(s.minHz, rates[0]);
    const double sum = static_cast<double>(rates[0]) + static_cast<double>(rates[1]) + static_cast<double>(rates[2]);
    EXPECT_EQ(s.averageHz, static_cast<float>(sum / 3.0)) << "summed and divided in double";
}

TEST_F(RateStatistics, AverageIsTheDoubleMeanOfEveryFramesRate) {
    // A frame every 7 ms at 1000 Hz: each frame after 450 ms measures a rate, slightly off
    // 1000 Hz while the window is still filling. Reference: the same rates, summed in double.
    double sum = 0.0;
    int count = 0;
    float lo = 3.4e38f;
    float hi = 0.0f;
    for (int64_t t = 0; t <= 3000 * kMs; t += kMs) {
        reportAt(engine, t);
        if (t % (7 * kMs) != 0) continue;
        engine.update();
        if (t < 450 * kMs) continue;
        const int64_t span = t < 500 * kMs ? t : 500 * kMs;
        const float rate = expectedRate(static_cast<int>(span / kMs) + 1, span);
        sum += rate;
        count += 1;
        lo = std::min(lo, rate);
        hi = std::max(hi, rate);
    }
    const RateSnapshot s = engine.snapshot();
    EXPECT_EQ(s.maxHz, hi);
    EXPECT_EQ(s.minHz, lo);
    EXPECT_EQ(s.averageHz, static_cast<float>(sum / count));
}

TEST_F(RateStatistics, HistoryCadenceIsAtLeast50msTiedToFrames) {
    updateAt(engine, 50 * kMs - 1);
    EXPECT_TRUE(engine.snapshot().history.empty());
    updateAt(engine, 50 * kMs);
    EXPECT_EQ(engine.snapshot().history.size(), 1u);
    // Frames every 30 ms: a sample at 110 ms (first frame >= 100), then at 170 ms.
    for (int64_t now = 80 * kMs; now <= 200 * kMs; now += 30 * kMs) updateAt(engine, now);
    EXPECT_EQ(engine.snapshot().history.size(), 3u);
    updateAt(engine, 220 * kMs - 1);
    EXPECT_EQ(engine.snapshot().history.size(), 3u);
    updateAt(engine, 220 * kMs);
    EXPECT_EQ(engine.snapshot().history.size(), 4u);
}

TEST_F(RateStatistics, HistoryKeepsTheLast600SamplesOldestFirst) {
    // 1000 Hz for 2 s with a frame every 50 ms (40 samples, the first 8 before any rate),
    // then 570 silent frames: 610 samples, so the first 10 have gone.
    runSteady(engine, 0, 2000 * kMs, kMs, 50 * kMs);
    int64_t now = 2000 * kMs;
    for (int i = 0; i < 570; ++i) {
        now += 50 * kMs;
        updateAt(engine, now);
    }
    const RateSnapshot s = engine.snapshot();
    ASSERT_EQ(s.history.size(), 600u);
    // Samples 11..40 were taken at 550..2000 ms with a full window: 1000 Hz.
    for (std::size_t i = 0; i < 30; ++i) EXPECT_EQ(s.history[i], 1000.0f) << i;
    // 50 ms after the last report the window spans 450 ms (451 points): one more rate,
    // held while the window shrinks, until the last report is more than 250 ms old.
    const float held = expectedRate(451, 450 * kMs);
    for (std::size_t i = 30; i < 35; ++i) EXPECT_EQ(s.history[i], held) << i;
    for (std::size_t i = 35; i < s.history.size(); ++i) EXPECT_EQ(s.history[i], 0.0f) << i;
}

}  // namespace
