// What the dashboard's recording adds to each report on the report path: the engine alone,
// against the engine with the session's ring (its writer thread spilling to a temporary file and
// feeding the live verdict meanwhile) and the motion's ring (drained by a stand-in for the main
// thread, once a frame). The last line says what recording adds (medians of processor time).

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "app/live_verdict.h"
#include "app/motion_watch.h"
#include "app/session_recorder.h"
#include "engine/rate_analyzer.h"
#include "tests/median_reporter.h"

namespace {

constexpr int64_t kReportSpacingNs = 125'000;  // 8000 Hz
// The benchmark hands reports over far faster than a mouse: both rings hold the whole run, so that
// neither overflows (a full ring's path is cheaper and would flatter the figure).
constexpr std::size_t kRingReports = std::size_t{1} << 21;
constexpr auto kFramePeriod = std::chrono::milliseconds(16);

std::atomic<int64_t> benchNowNs{0};

int64_t benchClock() {
    return benchNowNs.load(std::memory_order_relaxed);
}

ReportMotion handMotion(int64_t t) {
    return ReportMotion{static_cast<int32_t>(t % 5) - 2, 1, true};
}

// The engine alone, windows full, in a process with a second thread (see session-bench).
void BM_DashboardReportPlain(benchmark::State& state) {
    std::thread([] {}).join();
    RateAnalyzer engine(benchClock);
    int64_t t = 0;
    for (int i = 0; i < 10'000; ++i) engine.addReport(t += kReportSpacingNs);
    for (auto _ : state) {
        t += kReportSpacingNs;
        benchNowNs.store(t, std::memory_order_relaxed);
        engine.addReport(t);
    }
}
BENCHMARK(BM_DashboardReportPlain)->Iterations(1'000'000)->Repetitions(9)->ReportAggregatesOnly(true);

// The dashboard's report callback: the engine, the session's ring and the motion's ring.
void BM_DashboardReportRecorded(benchmark::State& state) {
    RateAnalyzer engine(benchClock);
    SpillSettings spill;
    spill.pathPrefix = "/tmp/corvelle-bench-" + std::to_string(getpid()) + "-";
    SessionRecorder recorder(spill, liveVerdictObserver(), kRingReports);
    recorder.start();
    recorder.newSession(0);
    MotionWatch motion(kRingReports);
    std::atomic<bool> running{true};
    std::thread frames([&] {
        while (running.load()) {
            benchmark::DoNotOptimize(motion.take(benchClock()));
            std::this_thread::sleep_for(kFramePeriod);
        }
    });
    int64_t t = 0;
    for (auto _ : state) {
        t += kReportSpacingNs;
        benchNowNs.store(t, std::memory_order_relaxed);
        const ReportMotion m = handMotion(t);
        engine.addReport(t);
        RecordedReport report;
        report.timeNs = t;
        report.motion = m;
        recorder.addReport(report);
        motion.addReport(t, m);
    }
    running.store(false);
    frames.join();
    const std::optional<SessionCut> cut = recorder.cut();
    if (!cut || cut->lostReports > 0) state.SkipWithError("the session's ring overflowed: the figure would be too low");
    if (motion.lostReports() > 0) state.SkipWithError("the motion's ring overflowed: the figure would be too low");
    recorder.stop();
}
BENCHMARK(BM_DashboardReportRecorded)->Iterations(1'000'000)->Repetitions(9)->ReportAggregatesOnly(true);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    MedianReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const auto& m = reporter.medianCpuNs;
    const auto plain = m.find("BM_DashboardReportPlain");
    const auto recorded = m.find("BM_DashboardReportRecorded");
    if (plain != m.end() && recorded != m.end()) {
        std::printf(
            "the dashboard's recording adds %.1f ns per report (medians of processor time: %.1f against %.1f ns)\n",
            recorded->second - plain->second, recorded->second, plain->second);
    }
    benchmark::Shutdown();
    return 0;
}
