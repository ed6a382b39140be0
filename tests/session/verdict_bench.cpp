// The missed/late verdict's speed per report, and its figures against the simulator's truth.
//   verdict-bench                 ns per report at 8000 Hz (latency, backlogs, drift, left-out beats)
//   verdict-bench --figures [N]   truth against verdict at 125-8000 Hz for each kind of trouble, one
//                                 seed shown and how many of N seeds (default 20) meet the targets

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "session/beat_verdict.h"
#include "session/simulated_session.h"

namespace {

std::vector<int64_t> arrivals(const SimulationOptions& options) {
    std::vector<int64_t> times;
    for (const SimulatedReport& r : simulateSession(options)) times.push_back(r.arrivalNs);
    return times;
}

void runVerdict(benchmark::State& state, const std::vector<int64_t>& times) {
    for (auto _ : state) {
        BeatVerdict verdict;
        for (const int64_t t : times) verdict.addReport(t);
        benchmark::DoNotOptimize(verdict.settled());
    }
    const double reports = static_cast<double>(times.size()) * static_cast<double>(state.iterations());
    // Seconds per report, printed with its SI prefix (n: nanoseconds).
    state.counters["per_report"] =
        benchmark::Counter(reports, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// 30 s at 8000 Hz: latency of half a period on average, a quarter of the time behind, 200 ppm, a
// run left out in one beat of 200.
void BM_VerdictAt8000HzBehind(benchmark::State& state) {
    SimulationOptions o;
    o.rateHz = 8000;
    o.seconds = 30;
    o.seed = 8;
    o.ppm = 200;
    o.jitterUs = 62.5;
    o.backlogShare = 0.25;
    o.dropChance = 0.005;
    static const std::vector<int64_t> times = arrivals(o);
    runVerdict(state, times);
}
BENCHMARK(BM_VerdictAt8000HzBehind)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

// The same with the PC stalling for up to 80 ms twice a second and the hand resting every 2 s.
void BM_VerdictAt8000HzStallsAndRests(benchmark::State& state) {
    SimulationOptions o;
    o.rateHz = 8000;
    o.seconds = 30;
    o.seed = 9;
    o.ppm = -300;
    o.jitterUs = 30;
    o.stallEvery = 4000;
    o.stallMs = 80;
    o.pauseEvery = 2;
    static const std::vector<int64_t> times = arrivals(o);
    runVerdict(state, times);
}
BENCHMARK(BM_VerdictAt8000HzStallsAndRests)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

struct Trouble {
    const char* name;
    double ppm, jitterShare, stallsPerSecond, stallMs, backlogShare, dropChance;
    int64_t dropEvery;
    double pauseEvery;
};

const Trouble kTroubles[] = {
    {"clean, +300 ppm", 300, 0, 0, 0, 0, 0, 0, 0},
    {"latency P/2, -300 ppm", -300, 0.5, 0, 0, 0, 0, 0, 0},
    {"stalls up to 80 ms", 150, 0.1, 2, 80, 0, 0, 0, 0},
    {"behind 1/4 of the time", -200, 0.25, 0, 0, 0.25, 0, 0, 0},
    {"rests every ~1.2 s", 300, 0.2, 0, 0, 0, 0, 0, 1.2},
    {"every 50th beat out", -300, 0.3, 0, 0, 0, 0, 50, 0},
    {"1 % runs out, stalls", 300, 0.2, 1, 60, 0, 0.01, 0, 0},
    {"all, milder", 250, 0.4, 0.5, 40, 0.1, 0.003, 0, 2.5},
    {"all, harsh", -300, 0.5, 1, 100, 0.25, 0.005, 0, 1.5},
};

// Truth against verdict, as the table-driven tests judge them (the targets: missed within 5 % or 3,
// at most 0.1 % of the reports when none were left out; late within 10 % or 3; rests exact).
void printFigures(int seeds) {
    std::printf("%-6s %-24s %8s %13s %15s %9s %6s  %s\n", "rate", "trouble", "reports", "missed t/v", "late t/v",
                "rests t/v", "unres", "seeds on target");
    for (const double rate : {125.0, 1000.0, 2000.0, 4000.0, 8000.0}) {
        for (const Trouble& t : kTroubles) {
            int good = 0;
            for (int s = 0; s < seeds; ++s) {
                SimulationOptions o;
                o.rateHz = rate;
                o.seconds = rate <= 125 ? 30 : rate <= 1000 ? 4 : rate <= 2000 ? 3 : 2.5;
                o.seed = 1000 + static_cast<uint64_t>(s) * 7919 + static_cast<uint64_t>(rate);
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
                const std::vector<SimulatedReport> reports = simulateSession(o);
                BeatVerdict verdict;
                for (const SimulatedReport& r : reports) verdict.addReport(r.arrivalNs);
                const BeatVerdictCounts v = verdict.finish();
                // The truth of the reports placed (those left unresolved at the end not counted).
                const double period = 1e9 / (rate * (1 + t.ppm * 1e-6));
                const int64_t idleBeats = idleThresholdNs(period) / static_cast<int64_t>(period);
                const std::size_t placed = reports.size() - static_cast<std::size_t>(v.unresolvedReports);
                int64_t missed = 0, late = 0, rests = 0;
                for (std::size_t i = 0; i < placed; ++i) {
                    if (static_cast<double>(reports[i].arrivalNs - reports[i].sendNs) > period / 2) ++late;
                    if (i == 0) continue;
                    const int64_t step = reports[i].beat - reports[i - 1].beat;
                    if (step > idleBeats) {
                        ++rests;
                    } else {
                        missed += step - 1;
                    }
                }
                const int64_t n = static_cast<int64_t>(reports.size());
                const bool missedOk = missed == 0 ? v.missedReports <= n / 1000
                                                  : std::llabs(v.missedReports - missed) <=
                                                        std::max<int64_t>(3, static_cast<int64_t>(0.05 * missed));
                const bool lateOk =
                    std::llabs(v.lateReports - late) <= std::max<int64_t>(3, static_cast<int64_t>(0.10 * late));
                if (missedOk && lateOk && v.idleGaps == rests) ++good;
                if (s == 0) {
                    std::printf("%-6.0f %-24s %8lld %6lld/%-6lld %7lld/%-7lld %4lld/%-4lld %6lld", rate, t.name,
                                static_cast<long long>(n), static_cast<long long>(missed),
                                static_cast<long long>(v.missedReports), static_cast<long long>(late),
                                static_cast<long long>(v.lateReports), static_cast<long long>(rests),
                                static_cast<long long>(v.idleGaps), static_cast<long long>(v.unresolvedReports));
                }
            }
            std::printf("  %d of %d\n", good, seeds);
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc >= 2 && std::strcmp(argv[1], "--figures") == 0) {
        printFigures(argc >= 3 ? std::max(1, std::atoi(argv[2])) : 20);
        return 0;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
