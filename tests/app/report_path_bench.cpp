// What the dashboard's recording adds to each report on the report path: the engine alone,
// against the dashboard's own callback, Measurement::onReport (the engine and the session's ring,
// its writer thread spilling to a temporary file and feeding the live verdict and the motion's
// rules meanwhile), each with a stand-in for the main thread drawing a frame every 16 ms. The last
// line says what recording adds (medians of processor time).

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

#include "app/measurement.h"
#include "engine/rate_analyzer.h"
#include "tests/median_reporter.h"

namespace {

constexpr int64_t kReportSpacingNs = 125'000;  // 8000 Hz
// The benchmark hands reports over far faster than a mouse: the ring holds the whole run, so that it
// never overflows (a full ring's path is cheaper and would flatter the figure).
constexpr std::size_t kRingReports = std::size_t{1} << 21;
constexpr auto kFramePeriod = std::chrono::milliseconds(16);

std::atomic<int64_t> benchNowNs{0};

int64_t benchClock() {
    return benchNowNs.load(std::memory_order_relaxed);
}

ReportMotion handMotion(int64_t t) {
    return ReportMotion{static_cast<int32_t>(t % 5) - 2, 1, true};
}

// A stand-in for the main thread: a frame every 16 ms, as `frame` draws it.
class FrameThread {
public:
    template <typename Frame>
    explicit FrameThread(Frame frame)
        : thread([this, frame] {
              while (running.load()) {
                  frame();
                  std::this_thread::sleep_for(kFramePeriod);
              }
          }) {}
    ~FrameThread() {
        running.store(false);
        thread.join();
    }

private:
    std::atomic<bool> running{true};
    std::thread thread;
};

// The engine alone, windows full, its frames (snapshot and update) on another thread.
void BM_DashboardReportPlain(benchmark::State& state) {
    RateAnalyzer engine(benchClock);
    int64_t t = 0;
    for (int i = 0; i < 10'000; ++i) engine.addReport(t += kReportSpacingNs);
    FrameThread frames([&] {
        benchmark::DoNotOptimize(engine.snapshot());
        engine.update();
    });
    for (auto _ : state) {
        t += kReportSpacingNs;
        benchNowNs.store(t, std::memory_order_relaxed);
        engine.addReport(t);
    }
}
BENCHMARK(BM_DashboardReportPlain)->Iterations(1'000'000)->Repetitions(9)->ReportAggregatesOnly(true);

// The dashboard's report callback, Measurement::onReport: the engine and the session's ring, with
// the session's writer spilling, judging and following the motion, and the frames reading it.
void BM_DashboardReportRecorded(benchmark::State& state) {
    RateAnalyzer engine(benchClock);
    Measurement::Settings settings;
    settings.spill.pathPrefix = "/tmp/corvelle-bench-" + std::to_string(getpid()) + "-";
    settings.windowsBuild = 22631;
    settings.clock = benchClock;
    settings.ringReports = kRingReports;
    Measurement measurement(engine, settings);
    measurement.start();
    measurement.reset({});
    BackgroundThrottle throttle;
    throttle.durationMs = 8;
    measurement.setThrottle(throttle);
    int64_t t = 0;
    {
        FrameThread frames([&] {
            MeasurementFrameInput input;
            input.runState = Running;
            benchmark::DoNotOptimize(measurement.frame(input));
            measurement.update();
        });
        for (auto _ : state) {
            t += kReportSpacingNs;
            benchNowNs.store(t, std::memory_order_relaxed);
            measurement.onReport(t, handMotion(t), false);
        }
    }
    const std::optional<SessionCut> cut = measurement.cut();
    if (!cut || cut->lostReports > 0) state.SkipWithError("the session's ring overflowed: the figure would be too low");
    measurement.stop();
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
