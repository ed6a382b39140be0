// The missed/late verdict's speed per report, and its figures against the simulator's truth.
//   verdict-bench                 ns per report at 8000 Hz (latency, backlogs, drift, left-out beats)
//   verdict-bench --figures [N]   truth against verdict at 125-8000 Hz for each kind of trouble, one
//                                 seed shown and how many of N seeds (default 20) meet the targets;
//                                 then the same for a mouse moved by a hand, its motion fed too

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "session/beat_verdict.h"
#include "session/simulated_session.h"
#include "tests/session/verdict_troubles.h"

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

// 30 s of a slow hand on an 8000 Hz mouse: one count a report, a fifth of the beats empty, each
// report late by up to 0.9 of a period. No beat holds enough of the warm-up's reports, so the warm-up
// runs its whole two seconds: the look for a slow hand's beat, which reads the whole warm-up, must
// not be repeated for each report of it (it was: 16.6 s for 4 s of such a stream).
void BM_VerdictAt8000HzSlowHand(benchmark::State& state) {
    static const std::vector<int64_t> times = [] {
        std::vector<int64_t> out;
        uint64_t rng = 3;
        int64_t last = 0;
        for (int64_t beat = 0; beat < 8000 * 30; ++beat) {
            rng = rng * 6364136223846793005ull + 1442695040888963407ull;
            const double u = static_cast<double>(rng >> 11) / 9007199254740992.0;
            if (u < 0.2) continue;
            last = std::max(last, beat * 125'000 + static_cast<int64_t>((u - 0.2) / 0.8 * 0.9 * 125'000));
            out.push_back(last);
        }
        return out;
    }();
    for (auto _ : state) {
        BeatVerdict verdict;
        for (const int64_t t : times) verdict.addReport(t, ReportMotion{1, 0, true});
        benchmark::DoNotOptimize(verdict.settled());
    }
    const double reports = static_cast<double>(times.size()) * static_cast<double>(state.iterations());
    state.counters["per_report"] =
        benchmark::Counter(reports, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_VerdictAt8000HzSlowHand)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

// Truth against verdict, as the table-driven tests judge them (the targets: missed within 5 % or 3,
// at most 0.1 % of the reports when none were left out; late within 10 % or 3; rests exact).
void printFigures(int seeds) {
    std::printf("%-6s %-24s %8s %13s %15s %9s %6s  %s\n", "rate", "trouble", "reports", "missed t/v", "late t/v",
                "rests t/v", "unres", "seeds on target");
    std::vector<Trouble> troubles = kSingleTroubles;
    troubles.insert(troubles.end(), kCombinedTroubles.begin(), kCombinedTroubles.end());
    for (const double rate : kTroubleRatesHz) {
        for (const Trouble& t : troubles) {
            int good = 0;
            for (int s = 0; s < seeds; ++s) {
                const SimulationOptions o =
                    troubleSession(rate, t, 1000 + static_cast<uint64_t>(s) * 7919 + static_cast<uint64_t>(rate));
                SimulationTruth whole;
                const std::vector<SimulatedReport> reports = simulateSession(o, &whole);
                BeatVerdict verdict;
                for (const SimulatedReport& r : reports) verdict.addReport(r.arrivalNs);
                const BeatVerdictCounts v = verdict.finish();
                // The truth of the reports placed (those left unresolved at the end not counted).
                const SimulationTruth truth = truthOfPlaced(
                    reports, reports.size() - static_cast<std::size_t>(v.unresolvedReports), whole.periodNs);
                const int64_t n = static_cast<int64_t>(reports.size());
                const bool missedOk = std::llabs(v.missedReports - truth.missed) <= missedTolerance(truth.missed, n);
                const bool lateOk = std::llabs(v.lateReports - truth.late) <= lateTolerance(truth.late);
                if (missedOk && lateOk && v.idleGaps == truth.idleGaps) ++good;
                if (s == 0) {
                    std::printf("%-6.0f %-24s %8lld %6lld/%-6lld %7lld/%-7lld %4lld/%-4lld %6lld", rate, t.name,
                                static_cast<long long>(n), static_cast<long long>(truth.missed),
                                static_cast<long long>(v.missedReports), static_cast<long long>(truth.late),
                                static_cast<long long>(v.lateReports), static_cast<long long>(truth.idleGaps),
                                static_cast<long long>(v.idleGaps), static_cast<long long>(v.unresolvedReports));
                }
            }
            std::printf("  %d of %d\n", good, seeds);
        }
    }
}

// A mouse moved by a hand, its reports' counts fed to the verdict, with nothing left out and with
// beats left out. The targets: missed within 0.1 % of the reports when the truth has none, else
// within 5 % of the truth (at least 3); late within 10 % (at least 20). Empty beats (the hand's)
// and motion-skipped beats (the verdict's), the rests, and the late reports the session ended with
// (the PC still behind) beside the verdict's unresolved ones are shown, but not judged.
void printHandFigures(int seeds) {
    std::printf(
        "\nWith a hand (reports carry their counts); left out: runs of 1-3 beats from %.1f %% of the beats "
        "with counts to send\n",
        kHandLeftOutChance * 100);
    std::printf("%-6s %-28s %-4s %8s %13s %15s %15s %9s %13s  %s\n", "rate", "trouble", "out", "reports", "missed t/v",
                "late t/v", "empty/skipped", "rests t/v", "tail/unres", "seeds on target");
    for (std::size_t i = 0; i < kHandTroubles.size(); ++i) {
        const HandTrouble& t = kHandTroubles[i];
        for (const bool leftOut : {false, true}) {
            int good = 0;
            for (int s = 0; s < seeds; ++s) {
                const uint64_t seed = 5000 + static_cast<uint64_t>(s) * 7919 + static_cast<uint64_t>(i) * 31;
                SimulationTruth whole;
                const std::vector<SimulatedReport> reports =
                    simulateSession(handTroubleSession(t, leftOut, seed), &whole);
                BeatVerdict verdict;
                for (const SimulatedReport& r : reports) verdict.addReport(r.arrivalNs, r.motion);
                const BeatVerdictCounts v = verdict.finish();
                const SimulationTruth truth = handTruthOfPlaced(
                    reports, reports.size() - static_cast<std::size_t>(v.unresolvedReports), whole.periodNs);
                const int64_t n = static_cast<int64_t>(reports.size());
                const bool missedOk = std::llabs(v.missedReports - truth.missed) <= missedTolerance(truth.missed, n);
                const bool lateOk = std::llabs(v.lateReports - truth.late) <= handLateTolerance(truth.late);
                if (missedOk && lateOk) ++good;
                if (s == 0) {
                    std::printf(
                        "%-6.0f %-28s %-4s %8lld %6lld/%-6lld %7lld/%-7lld %7lld/%-7lld %4lld/%-4lld %6lld/%-6lld",
                        t.rateHz, t.name, leftOut ? "yes" : "no", static_cast<long long>(n),
                        static_cast<long long>(truth.missed), static_cast<long long>(v.missedReports),
                        static_cast<long long>(truth.late), static_cast<long long>(v.lateReports),
                        static_cast<long long>(truth.empty), static_cast<long long>(v.motionSkippedBeats),
                        static_cast<long long>(truth.idleGaps), static_cast<long long>(v.idleGaps),
                        static_cast<long long>(whole.lateAtEnd), static_cast<long long>(v.unresolvedReports));
                }
            }
            std::printf("  %d of %d\n", good, seeds);
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc >= 2 && std::strcmp(argv[1], "--figures") == 0) {
        const int seeds = argc >= 3 ? std::max(1, std::atoi(argv[2])) : 20;
        printFigures(seeds);
        printHandFigures(seeds);
        return 0;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
