#include <algorithm>
#include <cstdint>
#include <functional>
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

// An exact 1000 Hz stream of `seconds` (beat k at k ms), each beat's report delivered `delayUs`
// after its beat (-1: none sent); `shape` sets the exceptions.
std::vector<int64_t> deliveredStream(int seconds, const std::function<int64_t(int64_t beat)>& delayUs) {
    std::vector<int64_t> times;
    for (int64_t beat = 0; beat < seconds * 1000; ++beat) {
        const int64_t delay = delayUs(beat);
        if (delay >= 0) times.push_back(kSessionStart + beat * 1'000'000 + delay * kUsNs);
    }
    std::sort(times.begin(), times.end());
    return times;
}

SessionSummary sessionAt(const std::vector<int64_t>& times) {
    SessionSummary s;
    for (const int64_t t : times) s.addReport(t);
    return s;
}

}  // namespace

// The verdict's figures on exact streams whose truth is known: a mouse on an exact 1000 Hz beat,
// some beats sent late by the PC, some never sent, a rest of the hand.
TEST(SessionSummaryTest, MissedLateAndIdleAgainstTheTruth) {
    struct Case {
        const char* name;
        std::function<int64_t(int64_t)> delayUs;
        int64_t missed;
        int64_t late;
        int64_t idleGaps;
    };
    const auto onTime = [](int64_t) { return int64_t{20}; };
    const std::vector<Case> cases = {
        {"nothing abnormal", onTime, 0, 0, 0},
        {"three beats not sent in a row", [](int64_t b) { return b >= 2000 && b < 2003 ? -1 : 20; }, 3, 0, 0},
        {"every 50th beat not sent", [](int64_t b) { return b >= 1000 && b % 50 == 0 ? -1 : 20; }, 80, 0, 0},
        {"every 100th report handled 700 µs late", [](int64_t b) { return b >= 1000 && b % 100 == 0 ? 700 : 20; }, 0,
         40, 0},
        {"five reports held and handed over together",
         [](int64_t b) { return b >= 2500 && b < 2505 ? (2504 - b) * 1000 + 100 : 20; }, 0, 4, 0},
        {"jitter of up to 240 µs, never early", [](int64_t b) { return (b * 7919) % 241; }, 0, 0, 0},
        {"a two-second rest", [](int64_t b) { return b >= 2000 && b < 4000 ? -1 : 20; }, 0, 0, 1},
    };
    for (const Case& c : cases) {
        const SessionFigures f = sessionAt(deliveredStream(5, c.delayUs)).figures();
        EXPECT_EQ(f.missedReports, c.missed) << c.name;
        EXPECT_EQ(f.lateReports, c.late) << c.name;
        EXPECT_EQ(f.idleGaps, c.idleGaps) << c.name;
        EXPECT_EQ(f.unresolvedReports, 0) << c.name;
        EXPECT_NEAR(f.periodUs, 1000.0, 0.5) << c.name;
    }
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
    std::vector<std::pair<uint64_t, uint64_t>> lengths;
    s.intervalHistogram().forEach([&](uint64_t length, uint64_t count) { lengths.emplace_back(length, count); });
    EXPECT_EQ(lengths, (std::vector<std::pair<uint64_t, uint64_t>>{{0, 1}, {1'000'000, 2}}));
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

TEST(SessionSummaryTest, TimelineMarksTheVerdictsWhereTheyHappened) {
    // A beat not sent at 2.0 s, a report handled late at 3.5 s; the end settles everything.
    const SessionSummary s = sessionAt(deliveredStream(5, [](int64_t b) {
        return b == 2000 ? -1 : b == 3500 ? 800 : 20;
    }));
    const SessionTimeline timeline = s.timeline();
    std::vector<double> missedAt;
    std::vector<double> lateAt;
    for (std::size_t i = 0; i < timeline.slots().size(); ++i) {
        const double at = static_cast<double>(i * timeline.slotNs()) / 1e9;
        if (timeline.slots()[i].missed) missedAt.push_back(at);
        if (timeline.slots()[i].late) lateAt.push_back(at);
    }
    ASSERT_EQ(missedAt.size(), 1u);
    ASSERT_EQ(lateAt.size(), 1u);
    const double slotS = static_cast<double>(timeline.slotNs()) / 1e9;
    EXPECT_NEAR(missedAt[0], 2.0, slotS);
    EXPECT_NEAR(lateAt[0], 3.5, slotS);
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
        {"1000 Hz, a 500 ms pause", 1000, 500'000, 1},    {"1000 Hz, 45 ms is no rest", 1000, 45'000, 0},
        {"1000 Hz, 55 ms is a rest", 1000, 55'000, 1},    {"125 Hz, 56 ms is within 8 P", 8000, 56'000, 0},
        {"125 Hz, 80 ms is beyond 8 P", 8000, 80'000, 1}, {"8000 Hz, a 3 s pause", 125, 3'000'000, 1},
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

TEST(SessionSummaryTest, WhatTheMotionTells) {
    const ReportMotion fast{6, -2, true};
    const ReportMotion slow{0, 1, true};
    struct Part {
        int64_t periodUs;
        int count;
        ReportMotion motion;
        int64_t gapAfterUs;  // before the next part; 0: one period
    };
    struct Case {
        const char* name;
        std::vector<Part> parts;
        bool motionKnown;
        bool someLimited;
        int64_t dropouts;
        double longestDropoutMs;
    };
    const std::vector<Case> cases = {
        {"no motion (an old trace)",
         {{125, 16000, ReportMotion(), 300'000}, {1000, 2000, ReportMotion(), 0}},
         false,
         false,
         0,
         0},
        {"fast all along", {{125, 24000, fast, 0}}, true, false, 0, 0},
        {"fast, then a slow hand", {{125, 16000, fast, 0}, {1000, 3000, slow, 0}}, true, true, 0, 0},
        {"fast, two dropouts amid it",
         {{125, 8000, fast, 80'000}, {125, 8000, fast, 430'000}, {125, 8000, fast, 0}},
         true,
         false,
         2,
         430},
        {"fast, the hand slows to a rest and starts again",
         {{125, 8000, fast, 0}, {125, 10, slow, 430'000}, {125, 8000, fast, 0}},
         true,
         false,
         0,
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SessionSummary s;
        int64_t t = kSessionStart;
        for (const Part& p : c.parts) {
            for (int i = 0; i < p.count; ++i) {
                s.addReport(t, p.motion);
                t += (i + 1 == p.count && p.gapAfterUs > 0 ? p.gapAfterUs : p.periodUs) * kUsNs;
            }
        }
        const SessionFigures f = s.figures();
        ASSERT_EQ(f.motionLimitedShare.has_value(), c.motionKnown);
        ASSERT_EQ(f.dropouts.has_value(), c.motionKnown);
        ASSERT_EQ(f.motionSkippedBeats.has_value(), c.motionKnown);
        ASSERT_EQ(f.longestDropoutMs.has_value(), c.motionKnown);
        if (!c.motionKnown) continue;
        EXPECT_EQ(*f.motionLimitedShare > 0.0, c.someLimited);
        EXPECT_LE(*f.motionLimitedShare, 1.0);
        EXPECT_EQ(*f.dropouts, c.dropouts);
        EXPECT_DOUBLE_EQ(*f.longestDropoutMs, c.longestDropoutMs);
    }

    // A reset forgets the motion too.
    SessionSummary s;
    s.addReport(kSessionStart, fast);
    s.addReport(kSessionStart + 100'000 * kUsNs, fast);
    EXPECT_EQ(s.figures().dropouts, 1);
    s.reset();
    s.addReport(kSessionStart, ReportMotion());
    EXPECT_FALSE(s.figures().dropouts.has_value());
}
