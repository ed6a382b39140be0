#include "tests/session/verdict_troubles.h"

#include <algorithm>

const std::vector<Trouble> kSingleTroubles = {
    {"clean, +300 ppm", 300, 0, 0, 0, 0, 0, 0, 0},
    {"latency P/2, -300 ppm", -300, 0.5, 0, 0, 0, 0, 0, 0},
    {"stalls up to 80 ms", 150, 0.1, 2, 80, 0, 0, 0, 0},
    {"behind 1/4 of the time", -200, 0.25, 0, 0, 0.25, 0, 0, 0},
    {"rests every ~1.2 s", 300, 0.2, 0, 0, 0, 0, 0, 1.2},
    {"every 50th beat out", -300, 0.3, 0, 0, 0, 0, 50, 0},
    {"1 % runs out, stalls", 300, 0.2, 1, 60, 0, 0.01, 0, 0},
};

const std::vector<Trouble> kCombinedTroubles = {
    {"all, milder", 250, 0.4, 0.5, 40, 0.1, 0.003, 0, 2.5},
    {"all, harsh", -300, 0.5, 1, 100, 0.25, 0.005, 0, 1.5},
};

const double kTroubleRatesHz[5] = {125, 1000, 2000, 4000, 8000};

SimulationOptions troubleSession(double rate, const Trouble& t, uint64_t seed) {
    SimulationOptions o;
    o.rateHz = rate;
    o.seconds = rate <= 125 ? 30 : rate <= 1000 ? 4 : rate <= 2000 ? 3 : 2.5;
    o.seed = seed;
    o.ppm = t.ppm;
    o.jitterUs = t.jitterShare * 1e6 / rate;
    if (t.stallsPerSecond > 0) {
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
    const int64_t idleBeats = idleThresholdNs(periodNs) / static_cast<int64_t>(periodNs);
    for (std::size_t i = 0; i < count; ++i) {
        ++truth.reports;
        if (static_cast<double>(reports[i].arrivalNs - reports[i].sendNs) > periodNs / 2) ++truth.late;
        if (i == 0) continue;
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
    if (truthMissed == 0) return reports / 1000;
    return std::max<int64_t>(3, static_cast<int64_t>(0.05 * static_cast<double>(truthMissed)));
}

int64_t lateTolerance(int64_t truthLate) {
    return std::max<int64_t>(3, static_cast<int64_t>(0.10 * static_cast<double>(truthLate)));
}
