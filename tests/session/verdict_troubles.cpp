/*
 * Builds simulated sessions that put the missed/late verdict under trouble, and works out what a
 * correct verdict should report for them. A table row goes through troubleSession or
 * handTroubleSession to become simulator options; once the session has run, truthOfPlaced or
 * handTruthOfPlaced recounts the reports the verdict placed, and the tolerance functions say how
 * far the two may differ. The plain and hand paths mirror each other but split gaps differently:
 * without a hand a skipped beat is missed, with one it may just have been empty.
 */
#include "tests/session/verdict_troubles.h"

#include <algorithm>

// Rows are positional, in the order of Trouble's fields: ppm, jitterShare, stallsPerSecond,
// stallMs, backlogShare, dropChance, dropEvery, pauseEvery. A field added in the middle of the
// struct shifts the numbers after it.
const std::vector<Trouble> kSingleTroubles = {
    {"clean, +300 ppm", 300, 0, 0, 0, 0, 0, 0, 0},
    {"latency P/2, -300 ppm", -300, 0.5, 0, 0, 0, 0, 0, 0},
    {"stalls up to 80 ms", 150, 0.1, 2, 80, 0, 0, 0, 0},
    {"behind 1/4 of the time", -200, 0.25, 0, 0, 0.25, 0, 0, 0},
    {"rests every ~1.2 s", 300, 0.2, 0, 0, 0, 0, 0, 1.2},
    {"every 50th beat out", -300, 0.3, 0, 0, 0, 0, 50, 0},
    {"1 % runs out, stalls", 300, 0.2, 1, 60, 0, 0.01, 0, 0},
};

// Beats are left out by chance here; dropEvery stays 0 in both rows.
const std::vector<Trouble> kCombinedTroubles = {
    {"all, milder", 250, 0.4, 0.5, 40, 0.1, 0.003, 0, 2.5},
    {"all, harsh", -300, 0.5, 1, 100, 0.25, 0.005, 0, 1.5},
};

const double kTroubleRatesHz[5] = {125, 1000, 2000, 4000, 8000};

SimulationOptions troubleSession(double rate, const Trouble& t, uint64_t seed) {
    SimulationOptions o;
    o.rateHz = rate;
    // Slow rates run longer to gather enough reports: 125 Hz for 30 s is about 3750 beats, 8000 Hz
    // for 2.5 s about 20000.
    o.seconds = rate <= 125 ? 30 : rate <= 1000 ? 4 : rate <= 2000 ? 3 : 2.5;
    o.seed = seed;
    o.ppm = t.ppm;
    // A share of the period in microseconds: 0.5 at 8000 Hz is 62.5 us.
    o.jitterUs = t.jitterShare * 1e6 / rate;
    if (t.stallsPerSecond > 0) {
        // Stalls per second become beats between stalls: 2 a second at 8000 Hz is one per 4000
        // beats. The floor of 1 holds when stalls outnumber beats, and the check above avoids
        // dividing by zero.
        o.stallEvery = std::max<int64_t>(1, static_cast<int64_t>(rate / t.stallsPerSecond));
        o.stallMs = t.stallMs;
    }
    o.backlogShare = t.backlogShare;
    o.dropChance = t.dropChance;
    o.dropEvery = t.dropEvery;
    o.pauseEvery = t.pauseEvery;
    return o;
}

SimulationTruth truthOfPlaced(const std::vector<SimulatedReport>& reports, std::size_t count, double periodNs) {
    SimulationTruth truth;
    truth.periodNs = periodNs;
    // Whole beats that fit in the idle threshold. The period must be at least 1 ns, or the divisor
    // truncates to 0.
    const int64_t idleBeats = idleThresholdNs(periodNs) / static_cast<int64_t>(periodNs);
    for (std::size_t i = 0; i < count; ++i) {
        ++truth.reports;
        if (static_cast<double>(reports[i].arrivalNs - reports[i].sendNs) > periodNs / 2) ++truth.late;
        if (i == 0) continue;
        // A step of 1 means nothing was skipped; a step of 4 adds 3 missed beats. Past idleBeats
        // the gap counts as one rest and adds nothing to missed.
        const int64_t step = reports[i].beat - reports[i - 1].beat;
        if (step > idleBeats) {
            ++truth.idleGaps;
        } else {
            truth.missed += step - 1;
        }
    }
    return truth;
}

int64_t missedTolerance(int64_t truthMissed, int64_t reports) {
    // Integer division: a session under 1000 reports allows no false miss at all.
    if (truthMissed == 0) return reports / 1000;
    return std::max<int64_t>(3, static_cast<int64_t>(0.05 * static_cast<double>(truthMissed)));
}

int64_t lateTolerance(int64_t truthLate) {
    return std::max<int64_t>(3, static_cast<int64_t>(0.10 * static_cast<double>(truthLate)));
}

namespace {

HandOptions straight(double speed, double directionDeg, double speedEnd = -1) {
    HandOptions h;
    h.speed = speed;
    h.speedEnd = speedEnd;
    h.directionDeg = directionDeg;
    return h;
}

HandOptions cycling(HandPath path, double speed, double cycleSeconds) {
    HandOptions h;
    h.speed = speed;
    h.path = path;
    h.cycleSeconds = cycleSeconds;
    return h;
}

BehindOptions behindFor(double lagMs, double everySeconds, bool atEnd) {
    BehindOptions b;
    b.lagMs = lagMs;
    b.everySeconds = everySeconds;
    b.seconds = 2;
    b.burstMs = 2;
    b.atEnd = atEnd;
    return b;
}

// 400 * kDiagonal is about 566 counts a second, which gives x and y 400 each.
constexpr double kDiagonal = 1.41421356237309505;  // sqrt 2: a speed of C per axis at 45 degrees

}  // namespace

// Slow is under one count a beat on every axis: 0.4 a beat on each at 45 degrees; 3000 counts a
// second along x is an 8000 Hz mouse that can send on 3 beats of 8.
const std::vector<HandTrouble> kHandTroubles = {
    {"slow diagonal", 1000, 4, straight(400 * kDiagonal, 45), 100, 100, 0, {}},
    {"slow diagonal", 8000, 3, straight(3200 * kDiagonal, 135), -200, 10, 0, {}},
    {"slow, jitter 40 us", 8000, 3, straight(4500, 10), 150, 40, 0, {}},
    {"slow circles, jitter 100 us", 8000, 3, cycling(HandPath::Circles, 3000, 0.5), -100, 100, 0, {}},
    {"slow from the start", 8000, 4, straight(3000, 0), 50, 20, 0, {}},
    {"fast, PC behind, bursts", 8000, 6, straight(12000, 30), 100, 10, 0, behindFor(40, 1.5, false)},
    {"fast, PC behind to the end", 8000, 6, straight(12000, 30), -100, 10, 0, behindFor(40, 0, true)},
    {"circles", 1000, 4, cycling(HandPath::Circles, 800, 0.5), 200, 100, 0, {}},
    {"circles", 8000, 3, cycling(HandPath::Circles, 6000, 0.4), -250, 10, 0, {}},
    {"sweeps, rests", 4000, 4, cycling(HandPath::Sweeps, 6000, 0.4), 150, 20, 1.5, {}},
    {"speeding up from slow", 2000, 4, straight(300, 60, 6000), -150, 50, 0, {}},
};

const double kHandLeftOutChance = 0.003;

SimulationOptions handTroubleSession(const HandTrouble& t, bool leftOut, uint64_t seed) {
    SimulationOptions o;
    o.rateHz = t.rateHz;
    o.seconds = t.seconds;
    o.seed = seed;
    o.ppm = t.ppm;
    o.jitterUs = t.jitterUs;
    o.pauseEvery = t.pauseEvery;
    o.dropChance = leftOut ? kHandLeftOutChance : 0;
    o.hand = t.hand;
    o.behind = t.behind;
    return o;
}

SimulationTruth handTruthOfPlaced(const std::vector<SimulatedReport>& reports, std::size_t count, double periodNs) {
    SimulationTruth truth;
    truth.periodNs = periodNs;
    // The longest step still read as skipped beats rather than a rest.
    const int64_t restBeats = idleBeats(periodNs);
    for (std::size_t i = 0; i < count; ++i) {
        ++truth.reports;
        if (static_cast<double>(reports[i].arrivalNs - reports[i].sendNs) > periodNs / 2) ++truth.late;
        if (i == 0) continue;
        const int64_t step = reports[i].beat - reports[i - 1].beat;
        if (step > restBeats) {
            ++truth.idleGaps;
        } else {
            // The simulator's own note of left-out beats splits the gap: a step of 5 with
            // missedBefore 1 gives 1 missed and 3 empty. Beats left out inside a rest are not
            // counted.
            truth.missed += reports[i].missedBefore;
            truth.empty += step - 1 - reports[i].missedBefore;
        }
    }
    return truth;
}

int64_t handLateTolerance(int64_t truthLate) {
    // The floor decides up to 200 late reports: 150 allow 20, not 15.
    return std::max<int64_t>(20, static_cast<int64_t>(0.10 * static_cast<double>(truthLate)));
}
