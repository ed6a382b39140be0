// Session recording and summary speed: what recording adds to each report on the report path
// (and what of it the report's motion takes), and the summary of a one-hour 8000 Hz session (28.8 million intervals)
// with the process's peak memory. The last line says what recording adds (the medians of processor time). Run the hour
// on its own for a meaningful peak:
//   session-bench --benchmark_filter=SummaryOfAnHour

#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <atomic>
#include <ctime>
#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "engine/rate_analyzer.h"
#include "session/session_summary.h"
#include "session/trace_recorder.h"
#include "tests/median_reporter.h"

namespace {

constexpr int64_t kReportSpacingNs = 125'000;  // 8000 Hz
constexpr int64_t kHourReports = 8000LL * 3600;

std::atomic<int64_t> benchNowNs{0};

int64_t benchClock() {
    return benchNowNs.load(std::memory_order_relaxed);
}

double peakRssMiB() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024.0;  // ru_maxrss is in KiB on Linux
}

// A report as the input worker hands it on: the engine takes the time point alone, the
// recorder the motion too (a hand's small counts, unknown when withMotion is false).
void addOne(RateAnalyzer& engine, int64_t t, bool) {
    engine.addReport(t);
}

void addOne(TraceRecorder& recorder, int64_t t, bool withMotion) {
    ReportMotion motion;
    if (withMotion) motion = ReportMotion{static_cast<int32_t>(t % 5) - 2, 1, true};
    recorder.addReport(t, motion, false);
}

// 10,000 reports 125 µs apart to fill the windows, then one per iteration: the report path as
// the input worker runs it at 8000 Hz.
template <typename Engine>
void runReports(benchmark::State& state, Engine& engine, bool withMotion = true) {
    int64_t t = 0;
    for (int i = 0; i < 10'000; ++i) {
        t += kReportSpacingNs;
        benchNowNs.store(t, std::memory_order_relaxed);
        addOne(engine, t, withMotion);
    }
    for (auto _ : state) {
        t += kReportSpacingNs;
        benchNowNs.store(t, std::memory_order_relaxed);
        addOne(engine, t, withMotion);
    }
}

// The report path without recording: the engine's addReport at 8000 Hz, windows full. In a
// process that has started a second thread, as every process with an input worker has: the C
// library takes its locks without atomic instructions until a process starts its first thread,
// which would make this baseline (and only it) cheaper than in use.
void BM_AddReportPlain(benchmark::State& state) {
    std::thread([] {}).join();
    RateAnalyzer engine(benchClock);
    runReports(state, engine);
}
BENCHMARK(BM_AddReportPlain)->Iterations(1'000'000)->Repetitions(9)->ReportAggregatesOnly(true);

// The same through the recorder, every report with its motion as a mouse's are, with its writer
// thread formatting the trace into /dev/null meanwhile. The ring holds every event of the run,
// so the report path never meets a full one.
void recordReports(benchmark::State& state, bool withMotion) {
    TraceRecorder recorder(benchClock, std::size_t{1} << 22);
    recorder.start(std::fopen("/dev/null", "w"), "# corvelle-probe benchmark");
    runReports(state, recorder, withMotion);
    if (recorder.failed()) state.SkipWithError("the ring overflowed: the figure would be too low");
    recorder.stop("");
}

void BM_AddReportRecorded(benchmark::State& state) {
    recordReports(state, true);
}
BENCHMARK(BM_AddReportRecorded)->Iterations(1'000'000)->Repetitions(9)->ReportAggregatesOnly(true);

// Reports without motion (an absolute device's): what the motion word costs.
void BM_AddReportRecordedNoMotion(benchmark::State& state) {
    recordReports(state, false);
}
BENCHMARK(BM_AddReportRecordedNoMotion)->Iterations(1'000'000)->Repetitions(9)->ReportAggregatesOnly(true);

// A mouse at 8000 Hz for an hour: 125 µs +- 10 µs, every 2000th report missed, every 3000th
// handled 100 µs late.
void BM_SummaryOfAnHour(benchmark::State& state) {
    uint64_t rng = 12345;
    SessionSummary summary;
    const std::clock_t feedStart = std::clock();
    int64_t due = 1'000'000'000;
    for (int64_t i = 0; i < kHourReports; ++i) {
        due += kReportSpacingNs;
        rng = rng * 6364136223846793005ull + 1442695040888963407ull;
        const int64_t spread = static_cast<int64_t>((rng >> 33) % 20'001) - 10'000;
        if (i % 2000 == 1999) continue;
        summary.addReport(i % 3000 == 2999 ? due + 100'000 : due + spread);
    }
    const double feedSeconds = static_cast<double>(std::clock() - feedStart) / CLOCKS_PER_SEC;
    SessionFigures f;
    for (auto _ : state) {
        f = summary.figures();
        benchmark::DoNotOptimize(f);
    }
    state.counters["reports"] = static_cast<double>(f.reports);
    state.counters["missed"] = static_cast<double>(f.missedReports);
    state.counters["late"] = static_cast<double>(f.lateReports);
    state.counters["feedCpuSeconds"] = feedSeconds;  // the writer thread's share, report by report
    state.counters["peakRssMiB"] = peakRssMiB();
}
BENCHMARK(BM_SummaryOfAnHour)->Iterations(1)->Repetitions(3)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    MedianReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const auto& m = reporter.medianCpuNs;
    const auto plain = m.find("BM_AddReportPlain");
    const auto recorded = m.find("BM_AddReportRecorded");
    if (plain != m.end() && recorded != m.end()) {
        std::printf("recording adds %.1f ns per report (medians of processor time: %.1f against %.1f ns)\n",
                    recorded->second - plain->second, recorded->second, plain->second);
    }
    const auto noMotion = m.find("BM_AddReportRecordedNoMotion");
    if (noMotion != m.end() && recorded != m.end()) {
        std::printf("of which the motion %.1f ns (medians of processor time: %.1f against %.1f ns without it)\n",
                    recorded->second - noMotion->second, recorded->second, noMotion->second);
    }
    benchmark::Shutdown();
    return 0;
}
