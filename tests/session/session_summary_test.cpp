#include <cstdint>
#include <limits>
#include <vector>

#include <gtest/gtest.h>

#include "session/session_summary.h"

namespace {

constexpr int64_t kUsNs = 1'000;
constexpr int64_t kSessionStart = 5'000'000'000;

// A session of reports separated by the given intervals (µs), the first report at kSessionStart.
SessionSummary sessionOf(const std::vector<int64_t>& intervalsUs) {
    SessionSummary s;
    int64_t t = kSessionStart;
    s.addReport(t);
    for (const int64_t us : intervalsUs) {
        t += us * kUsNs;
        s.addReport(t);
    }
    return s;
}

// count intervals of us µs each, appended to v.
void steady(std::vector<int64_t>& v, int count, int64_t us = 1000) {
    v.insert(v.end(), count, us);
}

// A reproducible spread around 1000 µs: ±0..240 µs, never beyond 1.5 b or below 0.5 b.
void noisy(std::vector<int64_t>& v, int count) {
    uint32_t state = 12345;
    for (int i = 0; i < count; ++i) {
        state = state * 1664525u + 1013904223u;
        v.push_back(1000 + static_cast<int64_t>((state >> 16) % 481) - 240);
    }
}

struct ClassificationCase {
    const char* name;
    std::vector<int64_t> middle;  // between 500 steady 1000 µs intervals on each side
    int64_t missed;
    int64_t late;
};

}  // namespace

// b = 1000 µs in every case: the steady or noisy surroundings fix the median.
TEST(SessionSummaryTest, ClassifiesMissedAndLateReports) {
    const std::vector<ClassificationCase> cases = {
        {"nothing abnormal", {}, 0, 0},
        {"one missed report", {2000}, 1, 0},
        {"three missed reports in a row", {4000}, 3, 0},
        {"missed, slightly off the grid", {2240}, 1, 0},
        {"late run of one (700 µs late, next on time)", {1700, 300}, 0, 1},
        {"late run of three (three reports delivered together)", {3900, 50, 40, 10}, 0, 3},
        {"late run of one with a missed report before it", {2700, 300}, 1, 1},
        {"late and missed in one session", {1700, 300, 1000, 1000, 3000, 1000, 1800, 200}, 2, 2},
        {"short run off the grid: missed, not late", {1600, 50}, 1, 0},
        {"run longer than the multiple allows: missed", {1600, 100, 100, 100}, 1, 0},
        {"exactly 1.5 b is not long", {1500, 500}, 0, 0},
        {"late, and the next one a little late too: back on the beat one on", {1700, 500}, 0, 1},
        {"two late, the second later still, then together", {1651, 1209, 159}, 0, 2},
        {"held up twice before catching up", {4439, 109, 101, 3349, 159, 68, 121, 79, 696}, 0, 8},
        {"a missed report inside a late burst", {5113, 94, 31, 178, 617}, 1, 4},
        {"late burst with a missed report before it", {3600, 300, 100}, 1, 2},
        {"the report before the gap late itself: the beat is before it", {1450, 2150, 50, 1350}, 1, 2},
        {"held up again before catching up, beyond the first gap's reach",
         {2200, 100, 11650, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 50},
         0,
         13},
        {"T exactly 0.25 b off the multiple counts as late", {1750, 0}, 0, 1},
        {"T just beyond 0.25 b off the multiple", {1749, 0}, 1, 0},
    };
    for (const ClassificationCase& c : cases) {
        std::vector<int64_t> v;
        steady(v, 500);
        v.insert(v.end(), c.middle.begin(), c.middle.end());
        steady(v, 500);
        const SessionFigures f = sessionOf(v).figures();
        EXPECT_EQ(f.missedReports, c.missed) << c.name;
        EXPECT_EQ(f.lateReports, c.late) << c.name;
        EXPECT_EQ(f.baseIntervalUs, 1000.0) << c.name;
    }
}

TEST(SessionSummaryTest, ClassifiesAtTheSessionEnds) {
    std::vector<int64_t> v;
    steady(v, 100);
    v.push_back(3000);  // the last interval: no run can follow
    EXPECT_EQ(sessionOf(v).figures().missedReports, 2);

    v.assign({2000});  // the first interval of the session
    steady(v, 100);
    EXPECT_EQ(sessionOf(v).figures().missedReports, 1);

    v.clear();
    steady(v, 100);
    v.insert(v.end(), {1700, 300});  // a late run that ends the session
    const SessionFigures f = sessionOf(v).figures();
    EXPECT_EQ(f.lateReports, 1);
    EXPECT_EQ(f.missedReports, 0);
}

TEST(SessionSummaryTest, NoiseAroundTheBaseIsNeitherMissedNorLate) {
    std::vector<int64_t> v;
    noisy(v, 4000);
    SessionFigures f = sessionOf(v).figures();
    EXPECT_EQ(f.missedReports, 0);
    EXPECT_EQ(f.lateReports, 0);
    EXPECT_NEAR(f.baseIntervalUs, 1000.0, 10.0);

    // The same noise with a missed report and a late one in it: found within the noise.
    v.clear();
    noisy(v, 2000);
    v.push_back(2090);
    noisy(v, 1000);
    v.insert(v.end(), {1810, 230});
    noisy(v, 1000);
    f = sessionOf(v).figures();
    EXPECT_EQ(f.missedReports, 1);
    EXPECT_EQ(f.lateReports, 1);
}

TEST(SessionSummaryTest, ReportsSpanAndRate) {
    std::vector<int64_t> v;
    steady(v, 2000, 500);  // 2001 reports over 1 s
    const SessionFigures f = sessionOf(v).figures();
    EXPECT_EQ(f.reports, 2001);
    EXPECT_EQ(f.seconds, 1.0);
    EXPECT_EQ(f.meanRateHz, 2000.0);
    EXPECT_EQ(f.baseIntervalUs, 500.0);
    EXPECT_EQ(f.p1IntervalUs, 500.0);
    EXPECT_EQ(f.p99IntervalUs, 500.0);
    EXPECT_EQ(f.longestGapUs, 500.0);
    EXPECT_EQ(f.low1PercentHz, 2000.0);
    EXPECT_EQ(f.missedReports, 0);
    EXPECT_EQ(f.lateReports, 0);
}

TEST(SessionSummaryTest, PercentilesAreElementsOfFixedRank) {
    // Intervals 1..100 µs in a shuffled order: ranks n/2, n/100 and 99n/100 of the sorted list.
    std::vector<int64_t> v;
    for (int i = 0; i < 100; ++i) v.push_back(1 + (i * 37) % 100);
    SessionFigures f = sessionOf(v).figures();
    EXPECT_EQ(f.baseIntervalUs, 51.0);
    EXPECT_EQ(f.p1IntervalUs, 2.0);
    EXPECT_EQ(f.p99IntervalUs, 100.0);
    EXPECT_EQ(f.longestGapUs, 100.0);

    // Lengths at the stamps' 0.1 µs resolution come out exactly, across the histogram's chunks.
    SessionSummary s;
    const std::vector<int64_t> times = {0, 409'500, 409'500 + 409'600, 409'500 + 409'600 + 409'700};
    for (const int64_t t : times) s.addReport(t);
    f = s.figures();
    EXPECT_EQ(f.baseIntervalUs, 409.6);
    EXPECT_EQ(f.p1IntervalUs, 409.5);
    EXPECT_EQ(f.p99IntervalUs, 409.7);
}

TEST(SessionSummaryTest, IntervalsOfSecondsAreKeptExactly) {
    // 5, 6 and 7 s gaps, beyond what 32 bits of nanoseconds hold, among short ones.
    const std::vector<int64_t> v = {1000, 5'000'000, 1000, 7'000'001, 6'000'000};
    const SessionFigures f = sessionOf(v).figures();
    EXPECT_EQ(f.longestGapUs, 7'000'001.0);
    EXPECT_EQ(f.baseIntervalUs, 5'000'000.0);  // index 2 of 1000, 1000, 5 s, 6 s, 7 s
    EXPECT_EQ(f.p99IntervalUs, 7'000'001.0);
    EXPECT_EQ(f.p1IntervalUs, 1000.0);
}

TEST(SessionSummaryTest, LowOnePercentRateOverWholeWindows) {
    // 10 s at 1000 Hz in which two 100 ms windows run at 500 Hz: rank 1 of the 100 sorted rates.
    std::vector<int64_t> v;
    steady(v, 3000);
    steady(v, 50, 2000);
    steady(v, 3000);
    steady(v, 50, 2000);
    steady(v, 3800);
    SessionFigures f = sessionOf(v).figures();
    EXPECT_EQ(f.seconds, 10.0);
    EXPECT_EQ(f.low1PercentHz, 500.0);

    // Only one slow window: rank 1 is a full one.
    v.clear();
    steady(v, 3000);
    steady(v, 50, 2000);
    steady(v, 6900);
    f = sessionOf(v).figures();
    EXPECT_EQ(f.low1PercentHz, 1000.0);

    // A half-second stop is the hand at rest: its windows are no part of the rate.
    v.clear();
    steady(v, 5000);
    v.push_back(500'000);
    steady(v, 5000);
    f = sessionOf(v).figures();
    EXPECT_EQ(f.low1PercentHz, 1000.0);

    // A gap within 8 P that holds a whole window (50 Hz: 150 ms from 2.06 s holds 2.1-2.2 s):
    // that window is the lowest, at 0 Hz.
    v.clear();
    steady(v, 103, 20'000);
    v.push_back(150'000);
    steady(v, 100, 20'000);
    f = sessionOf(v).figures();
    EXPECT_EQ(f.idleGaps, 0);
    EXPECT_EQ(f.low1PercentHz, 0.0);

    // Under 100 ms there is no whole window.
    v.clear();
    steady(v, 99);
    EXPECT_EQ(sessionOf(v).figures().low1PercentHz, 0.0);
}

TEST(SessionSummaryTest, FewReports) {
    SessionSummary s;
    SessionFigures f = s.figures();
    EXPECT_EQ(f.reports, 0);
    EXPECT_EQ(f.seconds, 0.0);
    EXPECT_EQ(f.meanRateHz, 0.0);
    EXPECT_EQ(f.baseIntervalUs, 0.0);

    s.addReport(kSessionStart);
    f = s.figures();
    EXPECT_EQ(f.reports, 1);
    EXPECT_EQ(f.seconds, 0.0);
    EXPECT_EQ(f.meanRateHz, 0.0);
    EXPECT_EQ(f.longestGapUs, 0.0);

    s.addReport(kSessionStart + 1'000'000);
    f = s.figures();
    EXPECT_EQ(f.reports, 2);
    EXPECT_EQ(f.seconds, 0.001);
    EXPECT_EQ(f.meanRateHz, 1000.0);
    EXPECT_EQ(f.baseIntervalUs, 1000.0);
    EXPECT_EQ(f.p1IntervalUs, 1000.0);
    EXPECT_EQ(f.p99IntervalUs, 1000.0);
    EXPECT_EQ(f.missedReports, 0);
    EXPECT_EQ(f.lateReports, 0);
}

TEST(SessionSummaryTest, CoincidingAndOutOfOrderTimePoints) {
    // All at one instant: no span, no rate, a base of 0 and no classification.
    SessionSummary s;
    for (int i = 0; i < 10; ++i) s.addReport(kSessionStart);
    SessionFigures f = s.figures();
    EXPECT_EQ(f.reports, 10);
    EXPECT_EQ(f.seconds, 0.0);
    EXPECT_EQ(f.meanRateHz, 0.0);
    EXPECT_EQ(f.baseIntervalUs, 0.0);
    EXPECT_EQ(f.missedReports, 0);

    // A time point earlier than its predecessor arrives with it: an interval of 0.
    s.reset();
    for (const int64_t t : {0, 1'000'000, 500'000, 2'000'000}) s.addReport(t);
    std::vector<uint64_t> lengths;
    s.forEachInterval([&](std::size_t, uint64_t, uint64_t length) { lengths.push_back(length); });
    EXPECT_EQ(lengths, (std::vector<uint64_t>{1'000'000, 0, 1'000'000}));
    EXPECT_EQ(s.figures().seconds, 0.002);
}

TEST(SessionSummaryTest, ExtremeTimePointsNeitherOverflowNorAllocate) {
    SessionSummary s;
    s.addReport(std::numeric_limits<int64_t>::min());
    s.addReport(std::numeric_limits<int64_t>::max());
    const SessionFigures f = s.figures();
    EXPECT_EQ(f.reports, 2);
    EXPECT_GT(f.seconds, 1.8e10);
    EXPECT_EQ(f.longestGapUs, static_cast<double>(std::numeric_limits<uint64_t>::max()) / 1000.0);
    EXPECT_EQ(f.low1PercentHz, 0.0);
    EXPECT_EQ(f.missedReports, 0);  // the only interval is the base itself
}

// Three bursts of 1 ns intervals at the ends and the middle of the int64 range, classified on a
// base of 1 ns: each of the two gaps owes about 9.2e18 missed reports, each count fits an int64
// (their sum would not; the figures add them saturating, and their base is never under 100 ns).
TEST(SessionSummaryTest, HugeCountsFitTheirVerdicts) {
    SessionSummary s;
    for (const int64_t start :
         {std::numeric_limits<int64_t>::min(), int64_t{0}, std::numeric_limits<int64_t>::max() - 10}) {
        for (int64_t k = 0; k <= 10; ++k) s.addReport(start + k);
    }
    std::vector<int64_t> missed;
    s.classify(1, [&](const Fault& fault) {
        EXPECT_EQ(fault.kind, FaultKind::Missed);
        missed.push_back(fault.reports);
    });
    EXPECT_EQ(missed, (std::vector<int64_t>{INT64_MAX - 10, INT64_MAX - 21}));
    const SessionFigures f = s.figures();
    EXPECT_EQ(f.baseIntervalUs, 0.0);  // 1 ns is below the 0.1 µs resolution
    EXPECT_EQ(f.missedReports, 0);
}

// A base so long that 1.5 b does not fit 64 bits: an interval of b itself is no fault.
TEST(SessionSummaryTest, HugeBaseIsNoFault) {
    SessionSummary s;
    for (const int64_t t : {std::numeric_limits<int64_t>::min(), std::numeric_limits<int64_t>::min() + 1000,
                            std::numeric_limits<int64_t>::max()}) {
        s.addReport(t);
    }
    const uint64_t b = s.baseIntervalNs();
    EXPECT_EQ(b, std::numeric_limits<uint64_t>::max() - 1000);
    int verdicts = 0;
    s.classify(b, [&](const Fault&) { ++verdicts; });
    EXPECT_EQ(verdicts, 0);
}

TEST(SessionSummaryTest, ResetStartsAnEmptySession) {
    std::vector<int64_t> v;
    steady(v, 100);
    v.push_back(2000);
    SessionSummary s = sessionOf(v);
    s.reset();
    EXPECT_EQ(s.figures().reports, 0);
    EXPECT_EQ(s.intervalCount(), 0u);
    s.addReport(10);
    s.addReport(20);
    EXPECT_EQ(s.firstTimeNs(), 10);
    EXPECT_EQ(s.figures().missedReports, 0);
}

TEST(SessionSummaryTest, VerdictsNameTheirInterval) {
    std::vector<int64_t> v;
    steady(v, 10);
    v.push_back(3000);  // interval 10: two missed
    steady(v, 10);
    v.insert(v.end(), {1700, 300});  // interval 21: late
    steady(v, 10);
    const SessionSummary s = sessionOf(v);
    std::vector<std::size_t> at;
    std::vector<FaultKind> kinds;
    s.classify(s.baseIntervalNs(), [&](const Fault& fault) {
        at.push_back(fault.interval);
        kinds.push_back(fault.kind);
    });
    EXPECT_EQ(at, (std::vector<std::size_t>{10, 21}));
    EXPECT_EQ(kinds, (std::vector<FaultKind>{FaultKind::Missed, FaultKind::Late}));
}

TEST(SessionSummaryTest, TimelineHoldsTheWholeWindows) {
    std::vector<int64_t> v;
    steady(v, 250);         // 251 reports over 250 ms: whole windows of 100 and 100 reports, then 51
    steady(v, 1, 300'000);  // a gap: the windows of 300 and 400 ms hold none; the one of 500 ms is open
    const SessionSummary s = sessionOf(v);
    const SessionTimeline& timeline = s.timeline();
    std::vector<std::pair<uint64_t, uint32_t>> windows;
    for (std::size_t i = 0; i < timeline.slots().size(); ++i) {
        const TimelineSlot& slot = timeline.slots()[i];
        if (!slot.hasWindow()) continue;
        EXPECT_EQ(slot.fewestReports, slot.mostReports);
        windows.emplace_back(i * timeline.slotNs() / 100'000'000, slot.mostReports);
    }
    EXPECT_EQ(windows, (std::vector<std::pair<uint64_t, uint32_t>>{{0, 100}, {1, 100}, {2, 51}, {3, 0}, {4, 0}}));
}

// The hand at rest: a gap longer than max(50 ms, 8 P) is idle, left out of the mean rate and the
// windows of low1PercentHz, and counted apart.
TEST(SessionSummaryTest, IdleGapsAreLeftOutOfTheRates) {
    struct Case {
        const char* name;
        int64_t periodUs;
        int64_t gapUs;
        int64_t idleGaps;
    };
    const Case cases[] = {
        {"1000 Hz, a 500 ms pause", 1000, 500'000, 1}, {"1000 Hz, 50 ms is not yet idle", 1000, 50'000, 0},
        {"1000 Hz, just over 50 ms", 1000, 50'001, 1}, {"125 Hz, 60 ms is within 8 P", 8000, 60'000, 0},
        {"125 Hz, just over 8 P", 8000, 64'001, 1},    {"8000 Hz, a 3 s pause", 125, 3'000'000, 1},
    };
    for (const Case& c : cases) {
        // 2 s of moving time in each half: whole windows at the full rate.
        std::vector<int64_t> v;
        steady(v, static_cast<int>(2'000'000 / c.periodUs), c.periodUs);
        v.push_back(c.gapUs);
        steady(v, static_cast<int>(2'000'000 / c.periodUs), c.periodUs);
        const SessionFigures f = sessionOf(v).figures();
        const double rateHz = 1e6 / static_cast<double>(c.periodUs);
        EXPECT_EQ(f.idleGaps, c.idleGaps) << c.name;
        EXPECT_EQ(f.idleSeconds, c.idleGaps == 1 ? static_cast<double>(c.gapUs) / 1e6 : 0.0) << c.name;
        EXPECT_DOUBLE_EQ(f.seconds, 4.0 + static_cast<double>(c.gapUs) / 1e6) << c.name;
        if (c.idleGaps == 1) {
            EXPECT_NEAR(f.meanRateHz, rateHz, rateHz * 1e-9) << c.name;
            // Whole windows of moving time: 125 Hz gives 12 or 13 reports a window.
            EXPECT_GE(f.low1PercentHz, rateHz - 5) << c.name;
        } else {
            EXPECT_LT(f.meanRateHz, rateHz) << c.name;
        }
    }
}
