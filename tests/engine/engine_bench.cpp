// Engine speed: the report path (alone and against a busy main thread), a full update with
// the analysis of 4096 intervals, and a snapshot with a full history.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <thread>
#include <vector>

#include "engine/rate_analyzer.h"

namespace {

constexpr int64_t kMs = 1'000'000;
constexpr int64_t kReportSpacingNs = 125'000;  // 8000 Hz

std::atomic<int64_t> benchNowNs{0};

int64_t benchClock() {
    return benchNowNs.load(std::memory_order_relaxed);
}

uint64_t rngState = 12345;

// 125 µs +- 10 µs, with an occasional 2 ms interval: a realistic 8000 Hz window.
int64_t nextSpacing() {
    rngState = rngState * 6364136223846793005ull + 1442695040888963407ull;
    const uint32_t r = static_cast<uint32_t>(rngState >> 33);
    return r % 500 == 0 ? 2 * kMs : 115'000 + static_cast<int64_t>(r % 20'001);
}

// One read of the steady clock: the part of addReport that is the platform's, not the engine's.
void BM_SteadyClockRead(benchmark::State& state) {
    for (auto _ : state) {
        benchmark::DoNotOptimize(steadyClockNs());
    }
}
BENCHMARK(BM_SteadyClockRead)->Repetitions(5)->ReportAggregatesOnly(true);

// The steady clock, read as the engine reads it, with time running 3000 times faster: a
// report loop of 40 to 100 ns then delivers time points 120 to 300 µs apart, as a 3 to 8 kHz
// mouse does, so the windows hold what they hold in use (accepted intervals, a few thousand
// time points in recentTimes) while each call still pays one real clock read.
constexpr int64_t kTimeScale = 3000;
int64_t fastSteadyClock() {
    return steadyClockNs() * kTimeScale;
}

// addReport as the input thread calls it: one clock read, the lock, both windows. The time
// point handed in is stale, so the engine uses its own clock reading (no second clock read
// in the loop). No update runs: the interval window is full (one append, one eviction per
// call) and recentTimes stays at its bound (one append, one trim per call).
void BM_AddReportSteadyClock(benchmark::State& state) {
    RateAnalyzer engine(fastSteadyClock);
    for (int i = 0; i < 10'000; ++i) engine.addReport(0);
    for (auto _ : state) {
        engine.addReport(0);
    }
    state.counters["intervals"] = static_cast<double>(engine.intervalCount());
    state.counters["recentTimes"] = static_cast<double>(engine.recentTimeCount());
}
BENCHMARK(BM_AddReportSteadyClock)->Repetitions(5)->ReportAggregatesOnly(true);

// addReport with 8000 Hz time points and no update (window minimised): both windows full,
// every call appends an interval, evicts one and trims recentTimes at its bound.
void BM_AddReportFullWindows(benchmark::State& state) {
    benchNowNs.store(0);
    RateAnalyzer engine(benchClock);
    int64_t t = 0;
    for (int i = 0; i < 10'000; ++i) {
        t += kReportSpacingNs;
        benchNowNs.store(t, std::memory_order_relaxed);
        engine.addReport(t);
    }
    for (auto _ : state) {
        t += kReportSpacingNs;
        benchNowNs.store(t, std::memory_order_relaxed);
        engine.addReport(t);
    }
}
BENCHMARK(BM_AddReportFullWindows)->Repetitions(5)->ReportAggregatesOnly(true);

// addReport while the main thread runs update + snapshot in a loop.
void BM_AddReportContended(benchmark::State& state) {
    RateAnalyzer engine(fastSteadyClock);
    std::atomic<bool> stop{false};
    std::thread mainThread([&] {
        while (!stop.load(std::memory_order_relaxed)) {
            engine.update();
            benchmark::DoNotOptimize(engine.snapshot());
        }
    });
    for (auto _ : state) {
        engine.addReport(0);  // stale: the engine's own clock reading is used
    }
    stop.store(true);
    mainThread.join();
}
BENCHMARK(BM_AddReportContended)->Repetitions(5)->ReportAggregatesOnly(true)->UseRealTime();

// update with a full 4096-interval window: every iteration is 200 ms later, so each one
// copies the window and runs the whole analysis (selection, band, Welford, histogram).
void BM_UpdateWithFullAnalysis(benchmark::State& state) {
    benchNowNs.store(0);
    RateAnalyzer engine(benchClock);
    int64_t t = 0;
    for (int i = 0; i < 6000; ++i) {
        t += nextSpacing();
        benchNowNs.store(t, std::memory_order_relaxed);
        engine.addReport(t);
    }
    int64_t now = t;
    for (auto _ : state) {
        now += 200 * kMs;
        benchNowNs.store(now, std::memory_order_relaxed);
        engine.update();
    }
    state.counters["intervals"] = static_cast<double>(engine.intervalCount());
}
BENCHMARK(BM_UpdateWithFullAnalysis)->Repetitions(5)->ReportAggregatesOnly(true);

// Where the analysis time goes: the copy and the median selection alone, on the same kind
// of window (the rest is the one-pass scan, whose running mean is a chain of divisions).
void BM_MedianSelectionOnly(benchmark::State& state) {
    std::vector<float> window;
    for (int i = 0; i < 4096; ++i) window.push_back(static_cast<float>(nextSpacing()) / 1000.0f);
    std::vector<float> work;
    work.reserve(window.size());
    for (auto _ : state) {
        work.assign(window.begin(), window.end());
        std::nth_element(work.begin(), work.begin() + 2048, work.end());
        benchmark::DoNotOptimize(work[2048]);
    }
}
BENCHMARK(BM_MedianSelectionOnly)->Repetitions(5)->ReportAggregatesOnly(true);

// update in an ordinary frame: rate over a full 500 ms window, no analysis due.
void BM_UpdateWithoutAnalysis(benchmark::State& state) {
    benchNowNs.store(0);
    RateAnalyzer engine(benchClock);
    int64_t t = 0;
    for (int i = 0; i < 6000; ++i) {
        t += kReportSpacingNs;
        benchNowNs.store(t, std::memory_order_relaxed);
        engine.addReport(t);
    }
    engine.update();
    for (auto _ : state) {
        engine.update();
    }
}
BENCHMARK(BM_UpdateWithoutAnalysis)->Repetitions(5)->ReportAggregatesOnly(true);

// snapshot with a full 600-sample history and a 25-bin histogram.
void BM_SnapshotFullHistory(benchmark::State& state) {
    benchNowNs.store(0);
    RateAnalyzer engine(benchClock);
    int64_t t = 0;
    int64_t lastFrame = 0;
    while (t < 40'000 * kMs) {
        t += kReportSpacingNs;
        benchNowNs.store(t, std::memory_order_relaxed);
        engine.addReport(t);
        if (t - lastFrame >= 50 * kMs) {
            engine.update();
            lastFrame = t;
        }
    }
    const RateSnapshot s = engine.snapshot();
    state.counters["history"] = static_cast<double>(s.history.size());
    state.counters["bins"] = static_cast<double>(s.histogram.size());
    for (auto _ : state) {
        benchmark::DoNotOptimize(engine.snapshot());
    }
}
BENCHMARK(BM_SnapshotFullHistory)->Repetitions(5)->ReportAggregatesOnly(true);

}  // namespace

BENCHMARK_MAIN();
