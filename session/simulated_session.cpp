#include "session/simulated_session.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "session/simulated_random.h"

namespace {

constexpr double kStartNs = 10e9;  // the session starts 10 s into the PC's steady clock
constexpr double kStampNs = 100;   // the PC's stamps: 0.1 µs (a 10 MHz performance counter)
constexpr int64_t kIdleMinimumNs = 50'000'000;
constexpr double kIdleBeats = 8;
// A rest lasts the idle threshold plus 20-420 ms, so it is never mistaken for a burst of misses.
constexpr double kRestExtraNs = 20e6;
constexpr double kRestSpreadNs = 400e6;
// The PC hands over a report it has queued 0.5-3 µs after the one before (a burst's spacing).
constexpr double kHandlingMinNs = 500;
constexpr double kHandlingSpreadNs = 2500;
// A backlog stretch lasts 100-400 ms; the PC hands reports over at 50-90 % of the rate meanwhile.
constexpr double kBacklogMinNs = 100e6;
constexpr double kBacklogSpreadNs = 300e6;
constexpr double kBacklogMinShare = 0.5;
constexpr double kBacklogShareSpread = 0.4;
// The PC's pace while behind varies by up to this share from report to report.
constexpr double kBacklogPace = 0.25;
// A stall holds everything for 25-100 % of its longest length.
constexpr double kStallMinFraction = 0.25;
constexpr double kInfinity = std::numeric_limits<double>::infinity();

}  // namespace

int64_t idleThresholdNs(double periodNs) {
    return std::max<int64_t>(kIdleMinimumNs, static_cast<int64_t>(std::llround(kIdleBeats * periodNs)));
}

int64_t idleBeats(double periodNs) {
    return idleThresholdNs(periodNs) / static_cast<int64_t>(periodNs);
}

SessionSimulator::SessionSimulator(const SimulationOptions& o) : options(o), rng(o.seed) {
    periodNs = 1e9 / (options.rateHz * (1.0 + options.ppm * 1e-6));
    truthSoFar.periodNs = periodNs;
    startNs = kStartNs + uniform() * periodNs;
    beats = std::max<int64_t>(1, static_cast<int64_t>(std::llround(options.seconds * options.rateHz)));
    stallStart = stallEnd = -1;
    scheduleBacklog(startNs);
    schedulePause(startNs);
    hasHand = options.hand.speed > 0;
    idleBeatCount = idleBeats(periodNs);
    hasBehind = options.behind.lagMs > 0;
    // The PC's own random stream: the session's stays as it is without it.
    if (hasBehind) {
        behind = startBehind(options.behind, options.seed, startNs, startNs + static_cast<double>(beats) * periodNs);
    }
}

double SessionSimulator::uniform() {
    return uniformOf(rng);
}

double SessionSimulator::exponential(double mean) {
    return mean <= 0 ? 0.0 : -mean * std::log1p(-uniform());
}

void SessionSimulator::scheduleStall(double fromNs) {
    const double start = fromNs + uniform() * periodNs;
    const double end = start + options.stallMs * 1e6 * (kStallMinFraction + (1 - kStallMinFraction) * uniform());
    if (start < stallEnd) {
        stallEnd = std::max(stallEnd, end);  // overlapping stalls make one longer stall
    } else {
        stallStart = start;
        stallEnd = end;
    }
}

void SessionSimulator::scheduleBacklog(double fromNs) {
    if (options.backlogShare <= 0) {
        backlogStart = backlogEnd = kInfinity;
        return;
    }
    const double length = kBacklogMinNs + uniform() * kBacklogSpreadNs;
    const double meanStretch = kBacklogMinNs + kBacklogSpreadNs / 2;
    const double meanGap = meanStretch * (1 - options.backlogShare) / options.backlogShare;
    backlogStart = fromNs + meanGap * (0.5 + uniform());
    backlogEnd = backlogStart + length;
    backlogSpacing = periodNs / (kBacklogMinShare + kBacklogShareSpread * uniform());
}

void SessionSimulator::schedulePause(double fromNs) {
    if (options.pauseEvery <= 0) {
        pauseStart = pauseEnd = kInfinity;
        return;
    }
    pauseStart = fromNs + options.pauseEvery * 1e9 * (0.5 + uniform());
    pauseEnd = pauseStart + static_cast<double>(idleThresholdNs(periodNs)) + kRestExtraNs + uniform() * kRestSpreadNs;
}

bool SessionSimulator::leftOut(int64_t k) {
    if (dropLeft > 0) {
        --dropLeft;
        if (dropLeft == 0) afterDrop = true;
        return true;
    }
    // A run of 1-3 left out, never right after another one (that would make it longer).
    int64_t dropRun = 0;
    if (afterDrop) {
        afterDrop = false;
    } else if (options.dropEvery > 0 && (k + 1) % options.dropEvery == 0) {
        dropRun = std::min<int64_t>(1 + static_cast<int64_t>(splitMix(rng) % 3), options.dropEvery - 1);
    } else if (options.dropChance > 0 && uniform() < options.dropChance) {
        dropRun = 1 + static_cast<int64_t>(splitMix(rng) % 3);
    }
    if (dropRun > 0) {
        dropLeft = dropRun - 1;
        afterDrop = dropLeft == 0;
        return true;
    }
    return false;
}

void SessionSimulator::countTruth(const SimulatedReport& report) {
    SimulationTruth& t = truthSoFar;
    const int64_t k = report.beat;
    ++t.reports;
    if (hasHand) {
        // A rest is a gap of more than the idle threshold's beats, however the hand came to it.
        if (lastSentBeat < 0) {
            t.slots += 1;
        } else if (k - lastSentBeat > idleBeatCount) {
            ++t.idleGaps;
            t.slots += 1;
        } else {
            t.slots += k - lastSentBeat;
            t.missed += leftOutSinceLast;
            t.empty += emptySinceLast;
        }
    } else if (lastSentBeat < 0 || pausedSinceLast) {
        if (lastSentBeat >= 0) ++t.idleGaps;
        t.slots += 1;
    } else {
        t.slots += k - lastSentBeat;
        t.missed += k - lastSentBeat - 1;
    }
    const int64_t lateness = report.arrivalNs - report.sendNs;
    if (static_cast<double>(lateness) > periodNs / 2) {
        ++t.late;
        ++lateRun;
    } else {
        lateRun = 0;
    }
    t.lateAtEnd = lateRun;
    t.longestLateNs = std::max(t.longestLateNs, lateness);
}

bool SessionSimulator::next(SimulatedReport& report) {
    while (beat < beats) {
        const int64_t k = beat++;
        const double send = startNs + static_cast<double>(k) * periodNs;

        while (send >= pauseEnd) {
            restedNs += pauseEnd - pauseStart;
            schedulePause(pauseEnd);
        }
        ReportMotion motion;
        if (hasHand) {
            // The hand stands still while it rests: its time is the beats' less the rests'.
            const double restingNs = send >= pauseStart ? send - pauseStart : 0;
            const double movedNs = static_cast<double>(k) * periodNs - restedNs - restingNs;
            motion = countsToSend(sent, handPosition(options.hand, movedNs / 1e9, options.seconds));
            if (motion.dx == 0 && motion.dy == 0) {
                // Nothing to send: empty, whether or not the link would have taken it.
                ++emptySinceLast;
                if (dropLeft > 0 && --dropLeft == 0) afterDrop = true;
                continue;
            }
        } else if (send >= pauseStart) {
            pausedSinceLast = true;
            continue;
        }
        if (leftOut(k)) {
            ++leftOutSinceLast;  // with a hand, its counts stay for the next report
            continue;
        }

        // Delivered after its latency, in order, at the PC's pace, and not inside a stall.
        double at = send + exponential(options.jitterUs * 1e3);
        if (hasBehind) at = behindHandoverNs(behind, at);
        const double reached = hasPrevious ? std::max(at, previousArrival) : at;
        while (reached >= backlogEnd) scheduleBacklog(backlogEnd);
        const bool behindStretch = reached >= backlogStart;
        if (hasPrevious) {
            const double spacing = behindStretch ? backlogSpacing * (1 - kBacklogPace + 2 * kBacklogPace * uniform())
                                                 : kHandlingMinNs + uniform() * kHandlingSpreadNs;
            at = std::max(at, previousArrival + spacing);
        }
        if (at >= stallStart && at < stallEnd) at = stallEnd;
        at = std::ceil(at / kStampNs) * kStampNs;
        if (hasPrevious) at = std::max(at, previousArrival);
        previousArrival = at;
        hasPrevious = true;

        report.sendNs = static_cast<int64_t>(std::llround(send));
        report.arrivalNs = static_cast<int64_t>(at);
        report.beat = k;
        report.motion = motion;
        report.missedBefore = leftOutSinceLast;
        if (hasHand) markSent(sent, motion);

        countTruth(report);
        lastSentBeat = k;
        pausedSinceLast = false;
        leftOutSinceLast = 0;
        emptySinceLast = 0;

        if (options.stallEvery > 0 && truthSoFar.reports % options.stallEvery == 0) scheduleStall(send);
        return true;
    }
    return false;
}

std::vector<SimulatedReport> simulateSession(const SimulationOptions& options, SimulationTruth* truth) {
    SessionSimulator simulator(options);
    std::vector<SimulatedReport> reports;
    reports.reserve(static_cast<std::size_t>(std::max(0.0, options.seconds * options.rateHz)) + 1);
    SimulatedReport report;
    while (simulator.next(report)) reports.push_back(report);
    if (truth != nullptr) *truth = simulator.truth();
    return reports;
}
