// The missed/late verdict judged by the simulator's truth, across rates, drift, latency, stalls,
// backlogs, rests of the hand and reports left out; and the component's own promises (reset,
// bounded pending state, the end of a session, live figures that only grow).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <limits>
#include <string>
#include <vector>

#include "session/beat_verdict.h"
#include "session/simulated_session.h"
#include "tests/session/verdict_troubles.h"

namespace {

BeatVerdict feed(const std::vector<SimulatedReport>& reports, std::size_t count) {
    BeatVerdict verdict;
    for (std::size_t i = 0; i < count; ++i) verdict.addReport(reports[i].arrivalNs);
    return verdict;
}

int64_t tolerance(int64_t truth, double share) {
    return std::max<int64_t>(3, static_cast<int64_t>(share * static_cast<double>(truth)));
}

long long ll(int64_t v) {
    return static_cast<long long>(v);
}

}  // namespace

// The targets: missed within 5 % of the truth (at least 3), and at most 0.1 % of the reports when
// none were left out; late within 10 % (at least 3); the rests exactly. Reports are unresolved only
// when the session ended with the PC behind; the truth then counts the placed ones.
TEST(BeatVerdict, HoldsTheTruthAtEveryRateAndTrouble) {
    uint64_t seed = 1601;
    for (const double rate : kTroubleRatesHz) {
        for (const Trouble& t : kSingleTroubles) {
            ++seed;
            const SimulationOptions o = troubleSession(rate, t, seed);
            SimulationTruth whole;
            const std::vector<SimulatedReport> reports = simulateSession(o, &whole);
            const BeatVerdictCounts v = feed(reports, reports.size()).finish();
            const std::string what =
                std::to_string(static_cast<int>(rate)) + " Hz, " + t.name + ", seed " + std::to_string(o.seed);

            ASSERT_EQ(v.reports, whole.reports) << what;
            const SimulatedReport& last = reports.back();
            const bool behindAtEnd = static_cast<double>(last.arrivalNs - last.sendNs) > whole.periodNs;
            if (!behindAtEnd) {
                EXPECT_LE(v.unresolvedReports, whole.reports / 1000) << what;
            }
            const SimulationTruth truth =
                truthOfPlaced(reports, reports.size() - static_cast<std::size_t>(v.unresolvedReports), whole.periodNs);
            std::printf(
                "%5.0f Hz %-38s reports %6lld missed %4lld (true %4lld) late %5lld (true %5lld) rests %2lld "
                "(true %2lld) unresolved %lld\n",
                rate, t.name, ll(whole.reports), ll(v.missedReports), ll(truth.missed), ll(v.lateReports),
                ll(truth.late), ll(v.idleGaps), ll(truth.idleGaps), ll(v.unresolvedReports));

            if (truth.missed == 0) {
                EXPECT_LE(v.missedReports, truth.reports / 1000) << what;
            } else {
                EXPECT_NEAR(v.missedReports, truth.missed, tolerance(truth.missed, 0.05)) << what;
            }
            EXPECT_NEAR(v.lateReports, truth.late, tolerance(truth.late, 0.10)) << what;
            EXPECT_EQ(v.idleGaps, truth.idleGaps) << what;
            EXPECT_NEAR(v.periodUs, whole.periodNs / 1000, whole.periodNs / 1000 * 1e-3) << what;
            EXPECT_GT(v.movingSeconds, 0) << what;
            EXPECT_LE(v.movingSeconds + v.idleSeconds, o.seconds + 0.5) << what;
        }
    }
}

// A mouse of a rate of its own (no standard rate within a few per cent): the period comes from the
// stream itself.
// Wine under load holds reports back up to 48 ms twenty times a second: the count over the first
// half second alone can then be 10 % off the rate (4000 Hz read as 195.9 us, 8000 Hz's backlogs
// read as thousands missed). Six seconds, so that the warm-up's longer count has room.
TEST(BeatVerdict, TakesTheRateFromAWarmUpHeldBackInBursts) {
    for (const double rate : {4000.0, 8000.0}) {
        for (uint64_t seed = 1; seed <= 4; ++seed) {
            SimulationOptions o;
            o.rateHz = rate;
            o.seconds = 6;
            o.seed = seed;
            o.jitterUs = 30;
            o.stallEvery = static_cast<int64_t>(rate / 20);
            o.stallMs = 48;
            o.dropEvery = 60;
            SimulationTruth whole;
            const std::vector<SimulatedReport> reports = simulateSession(o, &whole);
            const BeatVerdictCounts v = feed(reports, reports.size()).finish();
            const SimulationTruth truth =
                truthOfPlaced(reports, reports.size() - static_cast<std::size_t>(v.unresolvedReports), whole.periodNs);
            const std::string what = std::to_string(static_cast<int>(rate)) + " Hz, seed " + std::to_string(seed);
            std::printf("%5.0f Hz seed %llu: missed %lld (true %lld), period %.4f us, unresolved %lld\n", rate,
                        static_cast<unsigned long long>(seed), ll(v.missedReports), ll(truth.missed), v.periodUs,
                        ll(v.unresolvedReports));
            EXPECT_NEAR(v.periodUs, whole.periodNs / 1000, whole.periodNs / 1000 * 1e-3) << what;
            EXPECT_NEAR(v.missedReports, truth.missed, tolerance(truth.missed, 0.05)) << what;
        }
    }
}

TEST(BeatVerdict, FindsARateOfItsOwn) {
    for (const double rate : {333.0, 800.0, 1500.0, 6000.0}) {
        SimulationOptions o;
        o.rateHz = rate;
        o.seconds = 3;
        o.seed = 77;
        o.ppm = 100;
        o.jitterUs = 0.2e6 / rate;
        o.dropEvery = 60;
        SimulationTruth truth;
        const std::vector<SimulatedReport> reports = simulateSession(o, &truth);
        const BeatVerdictCounts v = feed(reports, reports.size()).finish();
        EXPECT_NEAR(v.periodUs, truth.periodNs / 1000, truth.periodNs / 1000 * 1e-3) << rate;
        EXPECT_NEAR(v.missedReports, truth.missed, tolerance(truth.missed, 0.05)) << rate;
        EXPECT_NEAR(v.lateReports, truth.late, tolerance(truth.late, 0.10)) << rate;
    }
}

// The live figures only grow, never pass the session's end, and the end adds only what was pending.
TEST(BeatVerdict, SettledFiguresGrowTowardsTheEnd) {
    SimulationOptions o = troubleSession(4000, kSingleTroubles[4], 4242);
    o.dropEvery = 40;
    o.dropChance = 0;
    SimulationTruth truth;
    const std::vector<SimulatedReport> reports = simulateSession(o, &truth);
    BeatVerdict verdict;
    BeatVerdictCounts before;
    std::size_t checks = 0;
    for (std::size_t i = 0; i < reports.size(); ++i) {
        verdict.addReport(reports[i].arrivalNs);
        const BeatVerdictCounts now = verdict.settled();
        ASSERT_EQ(now.reports, static_cast<int64_t>(i + 1));
        ASSERT_GE(now.missedReports, before.missedReports) << i;
        ASSERT_GE(now.lateReports, before.lateReports) << i;
        ASSERT_GE(now.idleGaps, before.idleGaps) << i;
        ASSERT_GE(now.movingSeconds, before.movingSeconds) << i;
        before = now;
        if (i % 997 != 0) continue;
        const BeatVerdictCounts end = verdict.finish();
        ++checks;
        EXPECT_EQ(end.reports, now.reports);
        EXPECT_GE(end.missedReports, now.missedReports) << i;
        EXPECT_GE(end.lateReports, now.lateReports) << i;
        EXPECT_GE(end.idleGaps, now.idleGaps) << i;
        EXPECT_EQ(now.unresolvedReports, 0) << "live, only a backlog beyond reach is unresolved";
        EXPECT_LE(end.missedReports - now.missedReports + end.lateReports - now.lateReports,
                  verdict.pendingReports() + 4 * verdict.pendingReports())
            << "the end settles only what was pending";
        EXPECT_EQ(verdict.settled().missedReports, now.missedReports) << "finish() leaves the live figures alone";
    }
    EXPECT_GT(checks, 5u);
    EXPECT_GT(before.missedReports, 0) << "figures settle while the session runs";
    EXPECT_LE(verdict.pendingReports(), static_cast<int64_t>(4000 * 1.5)) << "about a second pending at 4000 Hz";
}

// Every settled verdict is an event, in the order of the beats they concern (a late report's
// arrival may come after a later missed beat), and the events add up to the figures.
TEST(BeatVerdict, EventsAddUpToTheFigures) {
    SimulationOptions o = troubleSession(2000, kSingleTroubles[4], 99);
    o.stallEvery = 1000;
    o.stallMs = 30;
    o.dropEvery = 70;
    SimulationTruth truth;
    const std::vector<SimulatedReport> reports = simulateSession(o, &truth);
    BeatVerdict verdict;
    std::vector<VerdictEvent> events;
    verdict.setListener([&](const VerdictEvent& e) { events.push_back(e); });
    for (const SimulatedReport& r : reports) verdict.addReport(r.arrivalNs);
    const std::size_t live = events.size();
    const BeatVerdictCounts end = verdict.finishEvents([&](const VerdictEvent& e) { events.push_back(e); });
    EXPECT_GT(live, 0u);
    int64_t missed = 0, late = 0, idle = 0;
    int64_t idleNs = 0;
    int64_t lastLate = 0;
    int64_t lastGap = 0;  // missed beats and rests
    for (const VerdictEvent& e : events) {
        EXPECT_GT(e.count, 0);
        switch (e.kind) {
        case VerdictEventKind::Missed:
            missed += e.count;
            EXPECT_LE(e.count, idleThresholdNs(truth.periodNs) / static_cast<int64_t>(truth.periodNs));
            EXPECT_GE(e.timeNs, lastGap);
            lastGap = e.timeNs;
            break;
        case VerdictEventKind::Late:
            late += e.count;
            EXPECT_GE(e.timeNs, lastLate);
            lastLate = e.timeNs;
            break;
        case VerdictEventKind::Idle:
            idle += e.count;
            idleNs += e.lengthNs;
            EXPECT_GT(e.lengthNs, 0);
            EXPECT_GE(e.timeNs, lastGap);
            lastGap = e.timeNs;
            break;
        }
    }
    EXPECT_EQ(missed, end.missedReports);
    EXPECT_EQ(late, end.lateReports);
    EXPECT_EQ(idle, end.idleGaps);
    EXPECT_NEAR(static_cast<double>(idleNs) / 1e9, end.idleSeconds, 1e-6);
    EXPECT_GT(idle, 0);
    EXPECT_GT(missed, 0);
}

// A reset forgets the session (the listener stays): the next one reads as in a fresh component.
TEST(BeatVerdict, ResetStartsAfresh) {
    SimulationTruth truth;
    const std::vector<SimulatedReport> first = simulateSession(troubleSession(8000, kSingleTroubles[5], 5), &truth);
    const std::vector<SimulatedReport> second = simulateSession(troubleSession(1000, kSingleTroubles[4], 6), &truth);
    int64_t heard = 0;
    BeatVerdict verdict;
    verdict.setListener([&](const VerdictEvent&) { ++heard; });
    for (const SimulatedReport& r : first) verdict.addReport(r.arrivalNs);
    verdict.reset();
    EXPECT_EQ(verdict.settled().reports, 0);
    EXPECT_EQ(verdict.settled().periodUs, 0);
    EXPECT_EQ(verdict.pendingReports(), 0);
    heard = 0;
    for (const SimulatedReport& r : second) verdict.addReport(r.arrivalNs);
    const BeatVerdictCounts again = verdict.finish();
    const BeatVerdictCounts fresh = feed(second, second.size()).finish();
    EXPECT_EQ(again.reports, fresh.reports);
    EXPECT_EQ(again.missedReports, fresh.missedReports);
    EXPECT_EQ(again.lateReports, fresh.lateReports);
    EXPECT_EQ(again.idleGaps, fresh.idleGaps);
    EXPECT_EQ(again.periodUs, fresh.periodUs);
    EXPECT_GT(heard, 0) << "the listener outlives the reset";
}

// A PC that holds everything for 10 s at 8000 Hz: the pending state stays within its bound, the
// reports beyond its reach are unresolved (never missed), and the stream after it reads right.
TEST(BeatVerdict, AHugeBacklogStaysBounded) {
    SimulationOptions o;
    o.rateHz = 8000;
    o.seconds = 14;
    o.seed = 12;
    o.stallEvery = 16000;  // one stall, 2 s in
    o.stallMs = 10000;
    o.jitterUs = 20;
    o.dropEvery = 300;
    SimulationTruth truth;
    const std::vector<SimulatedReport> reports = simulateSession(o, &truth);
    BeatVerdict verdict;
    int64_t most = 0;
    for (const SimulatedReport& r : reports) {
        verdict.addReport(r.arrivalNs);
        most = std::max(most, verdict.pendingReports());
    }
    EXPECT_LE(most, static_cast<int64_t>(BeatVerdict::kMaxPending));
    const BeatVerdictCounts end = verdict.finish();
    EXPECT_EQ(end.reports, truth.reports);
    EXPECT_GT(end.unresolvedReports, 0);
    EXPECT_LT(end.unresolvedReports, truth.reports / 2);
    // The missed reports are the stream's own (those among the unplaced ones not counted), and the
    // held reports that were placed are late.
    EXPECT_GT(end.missedReports, 0);
    EXPECT_LE(end.missedReports, truth.missed + 3);
    EXPECT_GT(end.lateReports, truth.reports / 4);
}

// A session that ends while the PC is still catching up: what it cannot place is unresolved, and
// nothing of it counts as missed.
TEST(BeatVerdict, TheEndOfASessionBehindIsUnresolvedNotMissed) {
    for (const double rate : {1000.0, 8000.0}) {
        SimulationOptions o;
        o.rateHz = rate;
        o.seconds = 4;
        o.seed = 31;
        o.jitterUs = 0.1e6 / rate;
        o.backlogShare = 0.25;
        SimulationTruth truth;
        const std::vector<SimulatedReport> reports = simulateSession(o, &truth);
        // Cut the session inside its longest stretch of the PC behind (reports more than two periods
        // late), before the PC hands over the burst that catches up.
        std::size_t bestStart = 0, bestLength = 0;
        for (std::size_t i = 0; i < reports.size();) {
            std::size_t j = i;
            while (j < reports.size() && reports[j].arrivalNs - reports[j].sendNs > 2 * truth.periodNs) ++j;
            if (j - i > bestLength) {
                bestStart = i;
                bestLength = j - i;
            }
            i = j + 1;
        }
        std::size_t cut = bestStart + 1;
        while (cut < bestStart + bestLength && reports[cut].arrivalNs - reports[cut - 1].arrivalNs > truth.periodNs / 4)
            ++cut;  // the last report before the burst
        ASSERT_GT(cut - bestStart, 20u) << rate;
        BeatVerdict verdict = feed(reports, cut);
        const BeatVerdictCounts end = verdict.finish();
        EXPECT_GT(end.unresolvedReports, 0) << rate;
        EXPECT_LE(end.missedReports, std::max<int64_t>(3, static_cast<int64_t>(cut) / 1000))
            << rate << ": nothing was left out";
        EXPECT_EQ(end.idleGaps, 0) << rate;

        // Fed on to the end, the backlog resolves.
        for (std::size_t i = cut; i < reports.size(); ++i) verdict.addReport(reports[i].arrivalNs);
        EXPECT_LE(verdict.finish().missedReports, truth.reports / 1000) << rate;
    }
}

// The PC falls behind near the end and stays behind: for 80 ms it hands reports over at three
// quarters of the rate, then at the full rate a whole number of periods late (so that they line
// up with the beat), to the session's end. As under Wine at 8000 Hz, where delivery fell 35 ms
// behind and read as 240 reports missed: those reports are unresolved, never missed. (A lag of a few
// periods, under 5 % of the reports after it, still reads as beats left out: nothing tells them apart.)
TEST(BeatVerdict, AStreamThatStaysBehindToTheEndIsUnresolvedNotMissed) {
    for (const int64_t lagBeats : {200, 280, 400}) {
        const double period = 125'000;
        const int64_t beats = 48'000;
        const int64_t slowFrom = 45'000;  // 5.625 s
        uint64_t rng = 99 + static_cast<uint64_t>(lagBeats);
        BeatVerdict verdict;
        int64_t truthMissed = 0;
        double handedOver = 0;  // when the PC hands over the last report
        for (int64_t beat = 0; beat < beats; ++beat) {
            if (beat % 100 == 99) {
                ++truthMissed;  // every 100th beat left out
                continue;
            }
            rng = rng * 6364136223846793005ull + 1442695040888963407ull;
            const double sent = static_cast<double>(beat) * period;
            const double latency = static_cast<double>((rng >> 33) % 20'000);  // up to 20 us
            double arrival = sent + latency;
            if (beat >= slowFrom) {
                // Slower than the beat until lagBeats behind, then on the beat that much later.
                arrival = std::max(sent + latency, std::min(handedOver + period * 4 / 3,
                                                            sent + static_cast<double>(lagBeats) * period + latency));
            }
            arrival = std::max(arrival, handedOver);
            handedOver = arrival;
            verdict.addReport(static_cast<int64_t>(arrival));
        }
        const BeatVerdictCounts end = verdict.finish();
        std::printf("behind by %lld beats to the end: missed %lld (true %lld), unresolved %lld\n",
                    static_cast<long long>(lagBeats), ll(end.missedReports), ll(truthMissed),
                    ll(end.unresolvedReports));
        // The left-out beats before the PC fell behind are found; those after may be unresolved.
        const int64_t before = slowFrom / 100;
        EXPECT_GE(end.missedReports, before - tolerance(before, 0.05)) << lagBeats;
        EXPECT_LE(end.missedReports, truthMissed + tolerance(truthMissed, 0.05)) << lagBeats;
        EXPECT_EQ(end.idleGaps, 0) << lagBeats;
        EXPECT_GT(end.unresolvedReports, 0) << lagBeats;
    }
}

// A mouse switched from 1000 to 2000 Hz (or a PC that handed over only half the reports while the
// rate was first taken): the rate is taken afresh, and the new rate's session reads right.
TEST(BeatVerdict, TakesTheRateAfreshWhenItChanges) {
    SimulationOptions slow = troubleSession(1000, kSingleTroubles[1], 21);
    slow.seconds = 2;
    SimulationOptions fast = troubleSession(2000, kSingleTroubles[5], 22);
    fast.seconds = 6;
    SimulationTruth slowTruth, fastTruth;
    const std::vector<SimulatedReport> first = simulateSession(slow, &slowTruth);
    std::vector<SimulatedReport> second = simulateSession(fast, &fastTruth);
    const int64_t shift = first.back().arrivalNs + 1'000'000 - second.front().arrivalNs;
    for (SimulatedReport& r : second) {
        r.arrivalNs += shift;
        r.sendNs += shift;
    }
    // Judged from 3 s after the switch: two seconds to notice the new rate, the warm-up, and the
    // second before a beat settles.
    const int64_t from = second.front().arrivalNs + 3'000'000'000;
    BeatVerdict verdict;
    int64_t missedAfter = 0;
    verdict.setListener([&](const VerdictEvent& e) {
        if (e.kind == VerdictEventKind::Missed && e.timeNs >= from) missedAfter += e.count;
    });
    for (const SimulatedReport& r : first) verdict.addReport(r.arrivalNs);
    for (const SimulatedReport& r : second) verdict.addReport(r.arrivalNs);
    const BeatVerdictCounts end = verdict.finishEvents([&](const VerdictEvent& e) {
        if (e.kind == VerdictEventKind::Missed && e.timeNs >= from) missedAfter += e.count;
    });
    int64_t truthAfter = 0;
    for (std::size_t i = 1; i < second.size(); ++i) {
        if (second[i - 1].sendNs >= from) truthAfter += second[i].beat - second[i - 1].beat - 1;
    }
    EXPECT_NEAR(end.periodUs, fastTruth.periodNs / 1000, fastTruth.periodNs / 1000 * 1e-3);
    EXPECT_GT(truthAfter, 50);
    EXPECT_NEAR(missedAfter, truthAfter, tolerance(truthAfter, 0.05));
    EXPECT_EQ(end.reports, slowTruth.reports + fastTruth.reports);
}

// Sessions too short to know the beat, reports at one time, and time points that go back.
TEST(BeatVerdict, ShortAndOddStreams) {
    BeatVerdict none;
    EXPECT_EQ(none.finish().reports, 0);
    EXPECT_EQ(none.finish().unresolvedReports, 0);

    BeatVerdict few;
    for (int64_t i = 0; i < 5; ++i) few.addReport(1'000'000'000 + i * 1'000'000);
    EXPECT_EQ(few.finish().unresolvedReports, 5) << "five reports say nothing about a beat";
    EXPECT_EQ(few.finish().periodUs, 0);

    BeatVerdict short1000;  // 0.1 s at 1000 Hz: the end finds the beat from what it has
    for (int64_t i = 0; i < 100; ++i) {
        short1000.addReport(1'000'000'000 + i * 1'000'000 + (i == 50 ? 1'000'000 : 0));  // one a period late
    }
    const BeatVerdictCounts s = short1000.finish();
    EXPECT_EQ(s.periodUs, 1000);
    EXPECT_EQ(s.unresolvedReports, 0);
    EXPECT_EQ(s.lateReports, 1);
    EXPECT_EQ(s.missedReports, 0);
    EXPECT_EQ(short1000.settled().missedReports, 0) << "nothing settles before the beat is known";

    BeatVerdict same;  // no beat at all: never placed, bounded
    for (int i = 0; i < 20'000; ++i) same.addReport(5);
    EXPECT_EQ(same.finish().unresolvedReports, 20'000);
    EXPECT_LE(same.pendingReports(), static_cast<int64_t>(BeatVerdict::kWarmupReports));

    BeatVerdict back;  // a time point before its predecessor arrives with it
    for (int64_t i = 0; i < 3000; ++i) back.addReport(1'000'000'000 + i * 500'000 - (i % 100 == 7 ? 900'000 : 0));
    const BeatVerdictCounts b = back.finish();
    EXPECT_EQ(b.reports, 3000);
    EXPECT_EQ(b.periodUs, 500);
    EXPECT_LE(b.missedReports, 3);

    // Time points at the ends of the clock's range: no difference of two of them may overflow. Two
    // reports, no beat: both unresolved; time beyond 2^62 ns after the first counts as that far.
    constexpr int64_t kEarliest = std::numeric_limits<int64_t>::min();
    constexpr int64_t kLatest = std::numeric_limits<int64_t>::max();
    BeatVerdict extremes;
    extremes.addReport(kEarliest);
    extremes.addReport(kLatest);
    const BeatVerdictCounts e = extremes.finish();
    EXPECT_EQ(e.reports, 2);
    EXPECT_EQ(e.unresolvedReports, 2);
    EXPECT_EQ(e.idleGaps, 0);
    EXPECT_NEAR(e.movingSeconds, 4'611'686'018.427388, 1.0);  // 2^62 ns

    // Two seconds on the beat at the start of the clock, then reports at its end: a rest, and its
    // event on the caller's clock.
    BeatVerdict farApart;
    std::vector<VerdictEvent> rests;
    farApart.setListener([&rests](const VerdictEvent& event) {
        if (event.kind == VerdictEventKind::Idle) rests.push_back(event);
    });
    for (int64_t i = 0; i < 16'000; ++i) farApart.addReport(kEarliest + i * 125'000);
    for (int i = 0; i < 100; ++i) farApart.addReport(kLatest);
    const BeatVerdictCounts f = farApart.finishEvents([&rests](const VerdictEvent& event) {
        if (event.kind == VerdictEventKind::Idle) rests.push_back(event);
    });
    EXPECT_EQ(f.reports, 16'100);
    EXPECT_EQ(f.missedReports, 0);
    EXPECT_EQ(f.idleGaps, 1);
    ASSERT_EQ(rests.size(), 1u);
    EXPECT_EQ(rests[0].timeNs, kEarliest + 15'999 * 125'000);
}

// Fixed simulated sessions and the verdict this version gives on them, every event included (a
// hash over them in order): work on the verdict's speed must leave each verdict as it is. A
// deliberate change of the rules updates these figures.
TEST(BeatVerdict, KeepsItsVerdictOnFixedSessions) {
    struct Case {
        double rate, seconds;
        uint64_t seed;
        double ppm, jitterUs;
        int64_t stallEvery;
        double stallMs, backlogShare;
        int64_t dropEvery;
        double dropChance, pauseEvery;
        int64_t reports, missed, late, idleGaps, unresolved;
        double periodUs;
        uint64_t eventHash;
    };
    const Case cases[] = {
        {8000, 5, 8, 200, 62.5, 0, 0, 0.25, 0, 0.005, 0, 39573, 427, 21945, 0, 0, 124.978240, 0xce47f3cb7a339609u},
        {8000, 5, 9, -300, 30, 4000, 80, 0, 0, 0, 2, 36819, 0, 7639, 1, 0, 125.037993, 0x5094d6ecaec5b2b7u},
        {4000, 5, 31, 250, 50, 2000, 40, 0.1, 0, 0.003, 2.5, 19069, 126, 4367, 1, 0, 249.939574, 0xc39a564dd795fd79u},
        {1000, 20, 77, -300, 500, 1000, 100, 0.25, 0, 0.005, 1.5, 17429, 176, 10718, 10, 169, 1000.535801,
         0xed593f28229728cbu},
        {125, 60, 5, 300, 1600, 0, 0, 0, 50, 0, 1.2, 5801, 224, 500, 41, 0, 7997.866298, 0x8819134e00ada171u},
    };
    for (const Case& c : cases) {
        SimulationOptions o;
        o.rateHz = c.rate;
        o.seconds = c.seconds;
        o.seed = c.seed;
        o.ppm = c.ppm;
        o.jitterUs = c.jitterUs;
        o.stallEvery = c.stallEvery;
        o.stallMs = c.stallMs;
        o.backlogShare = c.backlogShare;
        o.dropEvery = c.dropEvery;
        o.dropChance = c.dropChance;
        o.pauseEvery = c.pauseEvery;
        uint64_t hash = 0;
        const auto mix = [&hash](const VerdictEvent& e) {
            hash = hash * 1000003u + static_cast<uint64_t>(e.kind) * 7919u + static_cast<uint64_t>(e.timeNs) +
                   static_cast<uint64_t>(e.count) * 31u + static_cast<uint64_t>(e.lengthNs);
        };
        BeatVerdict verdict;
        verdict.setListener(mix);
        for (const SimulatedReport& r : simulateSession(o)) verdict.addReport(r.arrivalNs);
        const BeatVerdictCounts v = verdict.finishEvents(mix);
        const std::string what = std::to_string(static_cast<int>(c.rate)) + " Hz, seed " + std::to_string(c.seed);
        EXPECT_EQ(v.reports, c.reports) << what;
        EXPECT_EQ(v.missedReports, c.missed) << what;
        EXPECT_EQ(v.lateReports, c.late) << what;
        EXPECT_EQ(v.idleGaps, c.idleGaps) << what;
        EXPECT_EQ(v.unresolvedReports, c.unresolved) << what;
        EXPECT_NEAR(v.periodUs, c.periodUs, 1e-6) << what;
        EXPECT_EQ(hash, c.eventHash) << what;
    }
}
