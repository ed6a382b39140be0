// The simulated sessions the verdict is judged by: their reports keep the model's promises
// (never early, in order, on the PC's 0.1 µs stamps) and their truth counts what they hold.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "session/simulated_session.h"

namespace {

SimulationOptions session(double rateHz, double seconds, uint64_t seed) {
    SimulationOptions o;
    o.rateHz = rateHz;
    o.seconds = seconds;
    o.seed = seed;
    return o;
}

HandOptions handOf(double speed, double speedEnd, double directionDeg, HandPath path, double cycleSeconds) {
    HandOptions h;
    h.speed = speed;
    h.speedEnd = speedEnd;
    h.directionDeg = directionDeg;
    h.path = path;
    h.cycleSeconds = cycleSeconds;
    return h;
}

bool sameCounts(const SensorCounts& a, const SensorCounts& b) {
    return a.x == b.x && a.y == b.y;
}

std::string describe(const SimulationOptions& o) {
    return "rate " + std::to_string(o.rateHz) + " seed " + std::to_string(o.seed) + " ppm " + std::to_string(o.ppm) +
           " jitter " + std::to_string(o.jitterUs) + " stall " + std::to_string(o.stallEvery) + "/" +
           std::to_string(o.stallMs) + " backlog " + std::to_string(o.backlogShare) + " drop " +
           std::to_string(o.dropEvery) + "/" + std::to_string(o.dropChance) + " pause " + std::to_string(o.pauseEvery);
}

}  // namespace

TEST(SimulatedSession, SameSeedSameSessionOtherSeedOtherSession) {
    SimulationOptions o = session(4000, 1, 7);
    o.jitterUs = 60;
    o.dropChance = 0.01;
    o.backlogShare = 0.2;
    SimulationTruth a, b, c;
    const std::vector<SimulatedReport> first = simulateSession(o, &a);
    const std::vector<SimulatedReport> again = simulateSession(o, &b);
    ASSERT_EQ(first.size(), again.size());
    for (std::size_t i = 0; i < first.size(); ++i) {
        ASSERT_EQ(first[i].arrivalNs, again[i].arrivalNs) << i;
        ASSERT_EQ(first[i].beat, again[i].beat) << i;
    }
    EXPECT_EQ(a.missed, b.missed);
    EXPECT_EQ(a.late, b.late);
    o.seed = 8;
    const std::vector<SimulatedReport> other = simulateSession(o, &c);
    const bool differs = other.size() != first.size() || a.missed != c.missed || a.late != c.late;
    EXPECT_TRUE(differs);
}

// Every kind of trouble at once and each alone: the reports keep the model's promises and the
// truth is what the reports hold.
TEST(SimulatedSession, ReportsKeepTheModelAndTheTruthCountsThem) {
    std::vector<SimulationOptions> cases;
    for (const double rate : {125.0, 1000.0, 8000.0}) {
        SimulationOptions o = session(rate, rate == 125.0 ? 20 : 2, 11);
        cases.push_back(o);
        o.ppm = -300;
        o.jitterUs = 0.5e6 / rate;
        cases.push_back(o);
        o.stallEvery = static_cast<int64_t>(rate / 2);
        o.stallMs = 60;
        cases.push_back(o);
        o.backlogShare = 0.25;
        o.dropEvery = 37;
        o.pauseEvery = 1.5;
        cases.push_back(o);
        o.dropEvery = 0;
        o.dropChance = 0.02;
        o.ppm = 300;
        cases.push_back(o);
    }
    for (const SimulationOptions& o : cases) {
        SimulationTruth truth;
        const std::vector<SimulatedReport> reports = simulateSession(o, &truth);
        ASSERT_FALSE(reports.empty()) << describe(o);
        const double period = truth.periodNs;
        const int64_t idleBeats = idleThresholdNs(period) / static_cast<int64_t>(period);
        int64_t late = 0;
        int64_t missed = 0;
        int64_t idle = 0;
        int64_t slots = 1;
        for (std::size_t i = 0; i < reports.size(); ++i) {
            const SimulatedReport& r = reports[i];
            ASSERT_GE(r.arrivalNs, r.sendNs) << "never early: " << describe(o);
            ASSERT_EQ(r.arrivalNs % 100, 0) << describe(o);
            if (r.arrivalNs - r.sendNs > period / 2) ++late;
            if (i == 0) continue;
            const SimulatedReport& p = reports[i - 1];
            ASSERT_GE(r.arrivalNs, p.arrivalNs) << "in order: " << describe(o);
            ASSERT_GT(r.beat, p.beat) << describe(o);
            const int64_t step = r.beat - p.beat;
            if (step > idleBeats) {
                ++idle;
                ++slots;
            } else {
                ASSERT_LE(step, 4) << "runs of at most 3 beats left out: " << describe(o);
                missed += step - 1;
                slots += step;
            }
        }
        EXPECT_EQ(truth.reports, static_cast<int64_t>(reports.size())) << describe(o);
        EXPECT_EQ(truth.late, late) << describe(o);
        EXPECT_EQ(truth.missed, missed) << describe(o);
        EXPECT_EQ(truth.idleGaps, idle) << describe(o);
        EXPECT_EQ(truth.slots, slots) << describe(o);
        EXPECT_EQ(truth.slots, truth.reports + truth.missed) << describe(o);

        const bool troubled = o.jitterUs > 0 || o.stallEvery > 0 || o.backlogShare > 0;
        if (!troubled) {
            EXPECT_EQ(truth.late, 0) << describe(o);
        }
        if (o.stallEvery > 0) {
            EXPECT_GT(truth.late, 0) << describe(o);
        }
        const bool drops = o.dropEvery > 0 || o.dropChance > 0;
        if (drops) {
            EXPECT_GT(truth.missed, 0) << describe(o);
        } else {
            EXPECT_EQ(truth.missed, 0) << describe(o);
        }
        if (o.pauseEvery > 0) {
            EXPECT_GT(truth.idleGaps, 0) << describe(o);
        } else {
            EXPECT_EQ(truth.idleGaps, 0) << describe(o);
        }
    }
}

TEST(SimulatedSession, AnUntroubledMouseArrivesOnItsBeat) {
    SimulationOptions o = session(8000, 1, 3);
    o.ppm = 200;
    SimulationTruth truth;
    const std::vector<SimulatedReport> reports = simulateSession(o, &truth);
    ASSERT_EQ(reports.size(), 8000u);
    EXPECT_NEAR(truth.periodNs, 1e9 / (8000 * 1.0002), 1e-6);
    for (std::size_t i = 1; i < reports.size(); ++i) {
        EXPECT_EQ(reports[i].beat, static_cast<int64_t>(i));
        EXPECT_LT(reports[i].arrivalNs - reports[i].sendNs, 3000 + 100) << "only the PC's handling: " << i;
    }
    EXPECT_EQ(truth.slots, 8000);
}

TEST(SimulatedSession, DropEveryLeavesOutARunAtEveryNthBeat) {
    SimulationOptions o = session(1000, 2, 5);
    o.dropEvery = 40;
    SimulationTruth truth;
    const std::vector<SimulatedReport> reports = simulateSession(o, &truth);
    int64_t runs = 0;
    for (std::size_t i = 1; i < reports.size(); ++i) {
        if (reports[i].beat - reports[i - 1].beat == 1) continue;
        ++runs;
        EXPECT_EQ((reports[i - 1].beat + 2) % 40, 0) << "a run starts at every 40th beat";
    }
    EXPECT_EQ(runs, 2000 / 40 - 1) << "the last run is at the session's end, after its last report";
    EXPECT_GE(truth.missed, runs);
    EXPECT_LE(truth.missed, 3 * runs);
}

// A stall holds reports back for up to its length, then hands them over at once.
TEST(SimulatedSession, StallsAndBacklogsHoldReportsBackThenCatchUp) {
    SimulationOptions o = session(2000, 4, 9);
    o.stallEvery = 2000;
    o.stallMs = 100;
    SimulationTruth truth;
    std::vector<SimulatedReport> reports = simulateSession(o, &truth);
    int64_t longest = 0;
    for (const SimulatedReport& r : reports) longest = std::max(longest, r.arrivalNs - r.sendNs);
    EXPECT_GT(longest, 25'000'000);
    EXPECT_LE(longest, 100'000'000 + 600'000);

    o.stallEvery = 0;
    o.stallMs = 0;
    o.backlogShare = 0.25;
    reports = simulateSession(o, &truth);
    longest = 0;
    for (const SimulatedReport& r : reports) longest = std::max(longest, r.arrivalNs - r.sendNs);
    EXPECT_GT(longest, 10'000'000) << "a stretch at 50-90 % of the rate falls behind by tens of ms";
    EXPECT_LT(longest, 250'000'000);
    EXPECT_GT(truth.late, static_cast<int64_t>(reports.size()) / 20);
    EXPECT_LT(truth.late, static_cast<int64_t>(reports.size()) / 2);
}

// A seed gives the session it always gave when no hand moves the mouse and the PC does not fall
// behind for seconds: traces and tests written before those existed keep their meaning.
TEST(SimulatedSession, ASeedGivesTheSessionItAlwaysGave) {
    SimulationOptions o = session(8000, 3, 3);
    o.ppm = 200;
    o.jitterUs = 62.5;
    o.backlogShare = 0.25;
    o.dropChance = 0.005;
    SimulationTruth truth;
    const std::vector<SimulatedReport> reports = simulateSession(o, &truth);
    uint64_t hash = 1469598103934665603ull;  // FNV-1a over the arrivals
    for (const SimulatedReport& r : reports) {
        hash = (hash ^ static_cast<uint64_t>(r.arrivalNs)) * 1099511628211ull;
        EXPECT_FALSE(r.motion.known);
    }
    // What `corvelle-simulate --rate 8000 --seconds 3 --seed 3 --ppm 200 --jitter-us 62.5
    // --backlog-share 0.25 --drop-chance 0.005` wrote before the hand existed: its truth, and the
    // same hash over its trace's report lines.
    EXPECT_EQ(truth.slots, 24000);
    EXPECT_EQ(truth.reports, 23778);
    EXPECT_EQ(truth.missed, 222);
    EXPECT_EQ(truth.late, 12075);
    EXPECT_EQ(truth.idleGaps, 0);
    EXPECT_EQ(hash, 0xd63db1f7a652d693ull) << std::hex << hash;
    EXPECT_EQ(truth.empty, 0);
}

// A hand moves the mouse at 125-8000 Hz: each report carries the whole counts the hand crossed
// since the report before; a beat stays empty exactly where it crossed none on either axis; a
// beat left out with counts to send is missed, and its counts go with the next report; so the
// reports' counts add up to the hand's path in whole counts, and the truth counts what they hold.
TEST(SimulatedSession, AHandSendsTheWholeCountsItCrossed) {
    struct Case {
        std::string name;
        double rateHz;
        double seconds;
        HandOptions hand;
        double dropChance;
        double jitterUs;
        bool slow;  // under a count a beat on every axis: beats stay empty
    };
    const std::vector<Case> cases = {
        {"slow along x, 125 Hz", 125, 8, handOf(60, -1, 0, HandPath::Straight, 0.5), 0, 0, true},
        {"slow diagonal, 1000 Hz", 1000, 2, handOf(566, -1, 45, HandPath::Straight, 0.5), 0, 50, true},
        {"slow diagonal, 8000 Hz, beats left out", 8000, 1, handOf(4525, -1, 135, HandPath::Straight, 0.5), 0.01, 20,
         true},
        {"fast, 30 degrees, 8000 Hz", 8000, 1, handOf(20000, -1, 30, HandPath::Straight, 0.5), 0, 10, false},
        {"fast, beats left out, 4000 Hz", 4000, 1, handOf(15000, -1, 200, HandPath::Straight, 0.5), 0.01, 0, false},
        {"circles, 2000 Hz", 2000, 2, handOf(1500, -1, 0, HandPath::Circles, 0.5), 0, 0, true},
        {"sweeps speeding up, 500 Hz, beats left out", 500, 3, handOf(300, 2000, 80, HandPath::Sweeps, 0.4), 0.005, 100,
         true},
        {"slowing to a stop, 333.3 Hz", 333.3, 3, handOf(900, 0, 300, HandPath::Straight, 0.5), 0, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SimulationOptions o = session(c.rateHz, c.seconds, 17);
        o.hand = c.hand;
        o.dropChance = c.dropChance;
        o.jitterUs = c.jitterUs;
        SimulationTruth truth;
        const std::vector<SimulatedReport> reports = simulateSession(o, &truth);
        ASSERT_GT(reports.size(), 100u);
        const int64_t beats = std::llround(c.seconds * c.rateHz);
        const auto crossed = [&](int64_t k) {
            const HandPoint p = handPosition(c.hand, static_cast<double>(k) * truth.periodNs / 1e9, c.seconds);
            return SensorCounts{static_cast<int64_t>(std::floor(p.x)), static_cast<int64_t>(std::floor(p.y))};
        };

        // Beat by beat against the hand's path.
        SensorCounts sent;
        std::size_t next = 0;
        int64_t withCounts = 0;  // beats since the last report on which the hand had crossed a count
        int64_t diagonal = 0;
        for (int64_t k = 0; k < beats; ++k) {
            const SensorCounts at = crossed(k);
            if (next < reports.size() && reports[next].beat == k) {
                const SimulatedReport& r = reports[next++];
                ASSERT_TRUE(r.motion.known) << "beat " << k;
                ASSERT_EQ(r.motion.dx, at.x - sent.x) << "beat " << k;
                ASSERT_EQ(r.motion.dy, at.y - sent.y) << "beat " << k;
                ASSERT_TRUE(r.motion.dx != 0 || r.motion.dy != 0) << "beat " << k;
                ASSERT_EQ(r.missedBefore, withCounts) << "beat " << k;
                if (r.motion.dx != 0 && r.motion.dy != 0) ++diagonal;
                sent = at;
                withCounts = 0;
            } else if (!sameCounts(at, sent)) {
                ASSERT_GT(c.dropChance, 0) << "a beat with counts to send went unsent at " << k;
                ++withCounts;
            }
        }
        ASSERT_EQ(next, reports.size()) << "every report on a beat of the session, in order";

        // The counts add up to the hand's path: where the last report left it, and with nothing
        // left out, where the session's last beat left it.
        int64_t sumX = 0;
        int64_t sumY = 0;
        for (const SimulatedReport& r : reports) {
            sumX += r.motion.dx;
            sumY += r.motion.dy;
        }
        const SensorCounts last = crossed(reports.back().beat);
        EXPECT_EQ(sumX, last.x);
        EXPECT_EQ(sumY, last.y);
        if (c.dropChance == 0) {
            EXPECT_TRUE(sameCounts(crossed(beats - 1), last));
            EXPECT_EQ(truth.missed, 0);
        } else {
            EXPECT_GT(truth.missed, 0);
        }
        if (c.hand.directionDeg == 45 || c.hand.directionDeg == 135) {
            EXPECT_EQ(diagonal, static_cast<int64_t>(reports.size())) << "a diagonal hand crosses both axes together";
        }

        // The truth counts what the reports hold: a gap of more beats than a rest's is one.
        const int64_t restBeats = idleBeats(truth.periodNs);
        int64_t missed = 0;
        int64_t empty = 0;
        int64_t rests = 0;
        int64_t late = 0;
        for (std::size_t i = 0; i < reports.size(); ++i) {
            if (reports[i].arrivalNs - reports[i].sendNs > truth.periodNs / 2) ++late;
            if (i == 0) continue;
            ASSERT_GE(reports[i].arrivalNs, reports[i - 1].arrivalNs);
            const int64_t step = reports[i].beat - reports[i - 1].beat;
            if (step > restBeats) {
                ++rests;
            } else {
                missed += reports[i].missedBefore;
                empty += step - 1 - reports[i].missedBefore;
            }
        }
        EXPECT_EQ(truth.reports, static_cast<int64_t>(reports.size()));
        EXPECT_EQ(truth.missed, missed);
        EXPECT_EQ(truth.empty, empty);
        EXPECT_EQ(truth.idleGaps, rests);
        EXPECT_EQ(truth.late, late);
        EXPECT_EQ(truth.slots, truth.reports + truth.missed + truth.empty);
        if (c.slow) {
            EXPECT_GT(truth.empty, truth.reports / 10);
        } else {
            EXPECT_EQ(truth.empty, 0);
        }
    }
}

// While the hand rests it stands still: no jump of counts after a rest, and the counts are the
// path of the time it moved.
TEST(SimulatedSession, AHandAtRestStandsStill) {
    constexpr double kSpeed = 400;  // 0.4 counts a beat at 1000 Hz
    for (const uint64_t seed : {1u, 2u, 3u}) {
        SimulationOptions o = session(1000, 8, seed);
        o.hand = handOf(kSpeed, -1, 0, HandPath::Straight, 0.5);
        o.pauseEvery = 1.5;
        SimulationTruth truth;
        const std::vector<SimulatedReport> reports = simulateSession(o, &truth);
        ASSERT_GT(truth.idleGaps, 1);
        const double period = truth.periodNs;
        const int64_t restBeats = idleBeats(period);
        int64_t sum = 0;
        double restNs = 0;
        int64_t rests = 0;
        int64_t empty = 0;
        for (std::size_t i = 0; i < reports.size(); ++i) {
            EXPECT_EQ(reports[i].motion.dx, 1) << i;
            EXPECT_EQ(reports[i].motion.dy, 0) << i;
            sum += reports[i].motion.dx;
            if (i == 0) continue;
            const int64_t step = reports[i].beat - reports[i - 1].beat;
            if (step > restBeats) {
                ++rests;
                restNs += static_cast<double>(step) * period;
            } else {
                empty += step - 1;
            }
        }
        EXPECT_EQ(rests, truth.idleGaps);
        EXPECT_EQ(empty, truth.empty) << "a rest's beats are no empty ones";
        EXPECT_EQ(truth.slots, truth.reports + truth.empty);
        // Each rest's gap holds the rest and less than a count's time and a beat on either side.
        const double movedSeconds = (static_cast<double>(reports.back().beat) * period - restNs) / 1e9;
        const double slack = 1 + static_cast<double>(rests) * (2 + 2 * kSpeed * period / 1e9);
        EXPECT_GE(static_cast<double>(sum), kSpeed * movedSeconds - 1);
        EXPECT_LE(static_cast<double>(sum), kSpeed * movedSeconds + slack);
    }
}
