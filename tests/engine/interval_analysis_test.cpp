// The interval analysis: median, bin width, band, Welford jitter, quality, abnormal
// intervals, histogram, and its 200 ms cadence.

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <vector>

#include "engine/rate_analyzer.h"
#include "tests/engine/test_clock.h"

namespace {

struct Run {
    int count;
    int64_t intervalNs;
};

// Feeds the intervals (in this order) to a fresh engine and runs one update with analysis.
RateSnapshot analyse(const std::vector<Run>& runs) {
    test_clock::set(0);
    RateAnalyzer engine(test_clock::read);
    int64_t t = 1000 * kMs;
    reportAt(engine, t);
    for (const Run& r : runs) {
        for (int i = 0; i < r.count; ++i) {
            t += r.intervalNs;
            reportAt(engine, t);
        }
    }
    updateAt(engine, t);
    return engine.snapshot();
}

struct AnalysisCase {
    const char* name;
    std::vector<Run> runs;
    float medianUs;
    float baseRateHz;
    float binWidthUs;
    std::map<int, int32_t> bins;  // non-zero bins
    double jitterUs;              // population standard deviation of the in-band intervals
    int32_t abnormalCount;
    float abnormalRatio;
};

const AnalysisCase kAnalysisCases[] = {
    {"all1000us", {{100, 1'000'000}}, 1000, 1000, 100, {{10, 100}}, 0, 0, 0},
    {"all8000us", {{20, 8'000'000}}, 8000, 125, 1000, {{8, 20}}, 0, 0, 0},
    {"all125us", {{50, 125'000}}, 125, 8000, 20, {{6, 50}}, 0, 0, 0},
    {"oneOf2000usIsAbnormal",
     {{500, 1'000'000}, {1, 2'000'000}, {499, 1'000'000}},
     1000,
     1000,
     100,
     {{10, 999}, {20, 1}},
     31.606961258558215,
     1,
     0.001f},
    {"oneOf1500usIsNot",
     {{500, 1'000'000}, {1, 1'500'000}, {499, 1'000'000}},
     1000,
     1000,
     100,
     {{10, 999}, {15, 1}},
     15.803480629279107,
     0,
     0},
    // 200 and 10,000 µs lie on the band's edges: in band; 10,000 µs is in no bin.
    {"bandEdgesAreIn",
     {{49, 1'000'000}, {1, 200'000}, {49, 1'000'000}, {1, 10'000'000}},
     1000,
     1000,
     100,
     {{2, 1}, {10, 98}},
     899.8199819963991,
     1,
     0.01f},
    // 199 and 10,001 µs lie outside: they count only towards the median.
    {"outOfBandIsSkipped",
     {{49, 1'000'000}, {1, 199'000}, {49, 1'000'000}, {1, 10'001'000}},
     1000,
     1000,
     100,
     {{10, 98}},
     0,
     0,
     0},
    // Even count: the upper middle value, not the mean of the two middle values.
    {"eightIntervalsUpperMiddle",
     {{1, 800'000}, {1, 100'000}, {1, 700'000}, {1, 200'000}, {1, 600'000}, {1, 300'000}, {1, 500'000}, {1, 400'000}},
     500,
     2000,
     50,
     {{2, 1}, {4, 1}, {6, 1}, {8, 1}, {10, 1}, {12, 1}, {14, 1}, {16, 1}},
     229.128784747792,
     1,
     0.125f},
    // A jitter larger than the median: quality clamps to 0.
    {"jitterAboveMedian",
     {{4, 200'000}, {1, 1'000'000}, {4, 10'000'000}},
     1000,
     1000,
     100,
     {{2, 4}, {10, 1}},
     4796.088941606741,
     4,
     4.0f / 9.0f},
};

TEST(IntervalAnalysis, FiguresFollowFromTheWindow) {
    for (const AnalysisCase& c : kAnalysisCases) {
        SCOPED_TRACE(c.name);
        const RateSnapshot s = analyse(c.runs);
        EXPECT_EQ(s.medianIntervalUs, c.medianUs);
        EXPECT_EQ(s.baseRateHz, c.baseRateHz);
        EXPECT_EQ(s.binWidthUs, c.binWidthUs);
        ASSERT_EQ(s.histogram.size(), 25u);
        for (int j = 0; j < 25; ++j) {
            const auto it = c.bins.find(j);
            EXPECT_EQ(s.histogram[static_cast<std::size_t>(j)], it == c.bins.end() ? 0 : it->second) << "bin " << j;
        }
        EXPECT_FLOAT_EQ(s.jitterUs, static_cast<float>(c.jitterUs));
        // Quality: 1 - jitter / median in float, clamped to 0..1.
        const float q = 1.0f - static_cast<float>(c.jitterUs) / c.medianUs;
        EXPECT_FLOAT_EQ(s.quality, q < 0.0f ? 0.0f : (q > 1.0f ? 1.0f : q));
        EXPECT_GE(s.quality, 0.0f);
        EXPECT_LE(s.quality, 1.0f);
        EXPECT_EQ(s.abnormalCount, c.abnormalCount);
        EXPECT_EQ(s.abnormalRatio, c.abnormalRatio);
    }
}

struct LadderCase {
    int64_t medianNs;
    float binWidthUs;
    int bin;  // where intervals equal to the median fall; -1: beyond the last bin
};

// Bin width: the first ladder step >= median / 10, else 2000 µs.
const LadderCase kLadderCases[] = {
    {100'000, 10, 10},      {101'000, 20, 5},       {150'000, 20, 7},     {200'000, 20, 10},      {201'000, 50, 4},
    {500'000, 50, 10},      {501'000, 100, 5},      {1'000'000, 100, 10}, {1'001'000, 200, 5},    {2'000'000, 200, 10},
    {2'001'000, 500, 4},    {5'000'000, 500, 10},   {5'001'000, 1000, 5}, {10'000'000, 1000, 10}, {10'010'000, 2000, 5},
    {49'000'000, 2000, 24}, {50'000'000, 2000, -1},
};

TEST(IntervalAnalysis, BinWidthComesFromTheLadder) {
    for (const LadderCase& c : kLadderCases) {
        SCOPED_TRACE(c.medianNs);
        const RateSnapshot s = analyse({{8, c.medianNs}});
        EXPECT_EQ(s.binWidthUs, c.binWidthUs);
        ASSERT_EQ(s.histogram.size(), 25u);
        for (int j = 0; j < 25; ++j) {
            EXPECT_EQ(s.histogram[static_cast<std::size_t>(j)], j == c.bin ? 8 : 0) << "bin " << j;
        }
    }
}

TEST(IntervalAnalysis, FewerThanEightIntervalsGiveEmptyResults) {
    for (int count : {0, 4, 7}) {
        SCOPED_TRACE(count);
        const RateSnapshot s = analyse({{count, 1'000'000}});
        EXPECT_EQ(s.medianIntervalUs, 0.0f);
        EXPECT_EQ(s.baseRateHz, 0.0f);
        EXPECT_EQ(s.jitterUs, 0.0f);
        EXPECT_EQ(s.quality, 0.0f);
        EXPECT_EQ(s.binWidthUs, 0.0f);
        EXPECT_EQ(s.abnormalCount, 0);
        EXPECT_EQ(s.abnormalRatio, 0.0f);
        EXPECT_TRUE(s.histogram.empty());
    }
    const RateSnapshot eight = analyse({{8, 1'000'000}});
    EXPECT_EQ(eight.medianIntervalUs, 1000.0f);
    EXPECT_EQ(eight.histogram.size(), 25u);
}

TEST(IntervalAnalysis, RunsAtMostEvery200ms) {
    test_clock::set(0);
    RateAnalyzer engine(test_clock::read);
    reportEvenly(engine, 10 * kMs, kMs, 9);  // 8 intervals of 1000 µs
    // Frames every millisecond: no analysis before 200 ms after construction.
    for (int64_t now = 20 * kMs; now < 200 * kMs; now += kMs) updateAt(engine, now);
    EXPECT_EQ(engine.snapshot().medianIntervalUs, 0.0f);
    updateAt(engine, 200 * kMs);
    EXPECT_EQ(engine.snapshot().medianIntervalUs, 1000.0f);

    // Twenty intervals of 2000 µs move the median, but only from the next analysis on.
    reportEvenly(engine, 260 * kMs, 2 * kMs, 21);  // the first forms a discarded 51 ms gap
    for (int64_t now = 300 * kMs; now < 400 * kMs; now += kMs) updateAt(engine, now);
    EXPECT_EQ(engine.snapshot().medianIntervalUs, 1000.0f);
    updateAt(engine, 400 * kMs - 1);
    EXPECT_EQ(engine.snapshot().medianIntervalUs, 1000.0f);
    updateAt(engine, 400 * kMs);
    EXPECT_EQ(engine.snapshot().medianIntervalUs, 2000.0f);
}

TEST(IntervalAnalysis, ResultsStayWhileReportsStop) {
    test_clock::set(0);
    RateAnalyzer engine(test_clock::read);
    runSteady(engine, 0, 1000 * kMs, kMs, 10 * kMs);
    const RateSnapshot before = engine.snapshot();
    ASSERT_EQ(before.medianIntervalUs, 1000.0f);
    for (int64_t now = 1010 * kMs; now <= 3000 * kMs; now += 10 * kMs) updateAt(engine, now);
    const RateSnapshot after = engine.snapshot();
    EXPECT_EQ(after.currentHz, 0.0f);
    EXPECT_EQ(after.medianIntervalUs, before.medianIntervalUs);
    EXPECT_EQ(after.histogram, before.histogram);
    EXPECT_EQ(after.jitterUs, before.jitterUs);
    EXPECT_EQ(after.maxHz, before.maxHz);
    EXPECT_EQ(after.minHz, before.minHz);
    EXPECT_EQ(after.averageHz, before.averageHz);
    EXPECT_GT(after.history.size(), before.history.size());
    EXPECT_EQ(after.history.back(), 0.0f);
}

}  // namespace
