#include "session/simulated_session.h"

#include <algorithm>
#include <cmath>
#include <limits>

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

uint64_t splitMix(uint64_t& state) {
    uint64_t z = (state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

}  // namespace

int64_t idleThresholdNs(double periodNs) {
    return std::max<int64_t>(kIdleMinimumNs, static_cast<int64_t>(std::llround(kIdleBeats * periodNs)));
}

SessionSimulator::SessionSimulator(const SimulationOptions& o) : options(o), rng(o.seed) {
    periodNs = 1e9 / (options.rateHz * (1.0 + options.ppm * 1e-6));
    truthSoFar.periodNs = periodNs;
    startNs = kStartNs + uniform() * periodNs;
    beats = std::max<int64_t>(1, static_cast<int64_t>(std::llround(options.seconds * options.rateHz)));
    stallStart = stallEnd = -1;
    scheduleBacklog(startNs);
    schedulePause(startNs);
}

double SessionSimulator::uniform() {
    return static_cast<double>(splitMix(rng) >> 11) * 0x1.0p-53;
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

bool SessionSimulator::next(SimulatedReport& report) {
    while (beat < beats) {
        const int64_t k = beat++;
        const double send = startNs + static_cast<double>(k) * periodNs;

        while (send >= pauseEnd) schedulePause(pauseEnd);
        if (send >= pauseStart) {
            pausedSinceLast = true;
            continue;
        }
        if (dropLeft > 0) {
            --dropLeft;
            if (dropLeft == 0) afterDrop = true;
            continue;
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
            continue;
        }

        // Delivered after its latency, in order, at the PC's pace, and not inside a stall.
        double at = send + exponential(options.jitterUs * 1e3);
        const double reached = hasPrevious ? std::max(at, previousArrival) : at;
        while (reached >= backlogEnd) scheduleBacklog(backlogEnd);
        const bool behind = reached >= backlogStart;
        if (hasPrevious) {
            const double spacing = behind ? backlogSpacing * (1 - kBacklogPace + 2 * kBacklogPace * uniform())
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

        ++truthSoFar.reports;
        if (lastSentBeat < 0 || pausedSinceLast) {
            if (lastSentBeat >= 0) ++truthSoFar.idleGaps;
            truthSoFar.slots += 1;
        } else {
            truthSoFar.slots += k - lastSentBeat;
            truthSoFar.missed += k - lastSentBeat - 1;
        }
        if (static_cast<double>(report.arrivalNs - report.sendNs) > periodNs / 2) ++truthSoFar.late;
        lastSentBeat = k;
        pausedSinceLast = false;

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
