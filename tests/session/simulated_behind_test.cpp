// The PC behind for seconds: its delivery lags tens of milliseconds, hands reports over in
// bursts in the order they came, and catches up (or, at the end, never does).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "session/simulated_behind.h"
#include "session/simulated_session.h"

namespace {

constexpr double kPeriodNs = 125'000;  // 8000 Hz
constexpr double kSessionNs = 10e9;

BehindOptions behindOptions(double lagMs, double everySeconds, bool atEnd) {
    BehindOptions o;
    o.lagMs = lagMs;
    o.everySeconds = everySeconds;
    o.seconds = 2;
    o.burstMs = 2;
    o.atEnd = atEnd;
    return o;
}

}  // namespace

// Reports ready on every beat of 10 s at 8000 Hz: never handed over early, in order, in bursts
// while behind and as they come otherwise, no later than the lag's most and a burst.
TEST(SimulatedBehind, HandsOverInBurstsInOrderThenCatchesUp) {
    for (const bool atEnd : {false, true}) {
        for (const uint64_t seed : {1u, 2u, 3u, 4u}) {
            SCOPED_TRACE(testing::Message() << "seed " << seed << (atEnd ? ", to the end" : ""));
            const BehindOptions options = behindOptions(40, 1.5, atEnd);
            BehindPc pc = startBehind(options, seed, 0, kSessionNs);
            double previous = 0;
            double lastBurst = -1;
            int64_t behind = 0;
            int64_t stretches = 0;
            double longestLate = 0;
            double last = 0;
            for (int64_t k = 0; k * kPeriodNs < kSessionNs; ++k) {
                const double ready = static_cast<double>(k) * kPeriodNs;
                const double lag = behindLagNs(pc.stretch, ready);
                const double at = behindHandoverNs(pc, ready);
                ASSERT_GE(at, ready) << k;
                ASSERT_GE(at, previous) << k;
                ASSERT_LE(lag, 1.2 * options.lagMs * 1e6) << k;
                longestLate = std::max(longestLate, at - ready);
                ASSERT_LE(at - ready, 1.2 * options.lagMs * 1e6 + 1.5 * options.burstMs * 1e6) << k;
                if (at > ready) {
                    ++behind;
                    // A new burst comes at least half a burst's spacing after the one before (but for
                    // the stretch's end, which hands over what is left).
                    if (at != lastBurst) {
                        const bool sameStretch = lastBurst >= pc.stretch.startNs;
                        if (sameStretch && at < pc.stretch.endNs) {
                            ASSERT_GE(at - lastBurst, 0.5 * options.burstMs * 1e6) << k;
                        }
                        if (!sameStretch) ++stretches;
                        lastBurst = at;
                    }
                }
                previous = at;
                last = at - ready;
            }
            EXPECT_GT(stretches, 0);
            EXPECT_GT(behind, 8000) << "a second or more behind";
            EXPECT_GT(longestLate, 0.8 * 0.5 * options.lagMs * 1e6) << "tens of ms behind";
            if (atEnd) {
                EXPECT_GT(last, 0.8 * 0.5 * options.lagMs * 1e6) << "still behind at the end";
            } else {
                EXPECT_LT(behind, 8000 * 9) << "caught up in between";
            }
        }
    }
}

// The lag rises from nothing, wanders by up to a fifth about its level, and falls back to
// nothing; the PC never hands over a report before one that came earlier.
TEST(SimulatedBehind, LagRisesHoldsAndFalls) {
    for (const uint64_t seed : {5u, 6u, 7u}) {
        BehindPc pc = startBehind(behindOptions(50, 3, false), seed, 0, kSessionNs);
        const BehindStretch s = pc.stretch;
        ASSERT_LT(s.startNs, kSessionNs);
        ASSERT_LT(s.endNs, 1e12);
        EXPECT_EQ(behindLagNs(s, s.startNs - 1), 0);
        EXPECT_EQ(behindLagNs(s, s.endNs), 0);
        EXPECT_GE(s.levelNs, 25e6);
        EXPECT_LE(s.levelNs, 50e6);
        double highest = 0;
        double previousThrough = -1e18;  // t - lag(t): what has been let through by t
        for (double t = s.startNs; t < s.endNs; t += 50'000) {
            const double lag = behindLagNs(s, t);
            highest = std::max(highest, lag);
            ASSERT_GE(t - lag, previousThrough) << t;
            previousThrough = t - lag;
            if (t >= s.riseEndNs && t <= s.fallStartNs) {
                ASSERT_GE(lag, 0.8 * s.levelNs) << t;
                ASSERT_LE(lag, 1.2 * s.levelNs) << t;
            }
        }
        EXPECT_GE(highest, 0.8 * s.levelNs);
    }
}

// In the simulator: every report is still sent and delivered, in order, and falling behind
// changes when reports arrive, never which beats are sent. The truth counts the late reports,
// and with the PC behind to the end, the late ones at the end.
TEST(SimulatedBehind, TheSimulatorsPcFallsBehindAndCatchesUp) {
    for (const bool atEnd : {false, true}) {
        SimulationOptions o;
        o.rateHz = 8000;
        o.seconds = 6;
        o.seed = atEnd ? 31 : 32;
        o.jitterUs = 20;
        o.dropChance = 0.002;
        SimulationTruth plainTruth;
        const std::vector<SimulatedReport> plain = simulateSession(o, &plainTruth);
        o.behind = behindOptions(40, 1, atEnd);
        SimulationTruth truth;
        const std::vector<SimulatedReport> reports = simulateSession(o, &truth);
        ASSERT_EQ(reports.size(), plain.size());
        int64_t late = 0;
        int64_t quick = 0;  // intervals of a burst: the PC's handling alone
        int64_t lateRun = 0;
        for (std::size_t i = 0; i < reports.size(); ++i) {
            ASSERT_EQ(reports[i].beat, plain[i].beat) << i;
            ASSERT_GE(reports[i].arrivalNs, plain[i].arrivalNs) << i;
            const bool isLate = reports[i].arrivalNs - reports[i].sendNs > truth.periodNs / 2;
            late += isLate ? 1 : 0;
            lateRun = isLate ? lateRun + 1 : 0;
            if (i > 0) {
                ASSERT_GE(reports[i].arrivalNs, reports[i - 1].arrivalNs) << i;
                if (reports[i].arrivalNs - reports[i - 1].arrivalNs <= 3'100) ++quick;
            }
        }
        EXPECT_EQ(truth.missed, plainTruth.missed);
        EXPECT_EQ(truth.late, late);
        EXPECT_GT(truth.late, plainTruth.late + 8000);
        EXPECT_GT(quick, static_cast<int64_t>(reports.size()) / 4) << "handed over in bursts";
        EXPECT_EQ(truth.lateAtEnd, lateRun);
        EXPECT_GT(truth.longestLateNs, 16'000'000);
        EXPECT_LT(truth.longestLateNs, 52'000'000);
        if (atEnd) {
            EXPECT_GT(truth.lateAtEnd, 4000) << "half a second or more behind at the end";
        }
    }
}
