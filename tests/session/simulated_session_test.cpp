// The simulated sessions the verdict is judged by: their reports keep the model's promises
// (never early, in order, on the PC's 0.1 µs stamps) and their truth counts what they hold.
#include <gtest/gtest.h>

#include <algorithm>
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
