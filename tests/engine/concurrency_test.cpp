// One thread feeds reports at full speed while the main thread updates, snapshots and
// resets: every snapshot must be consistent and the windows must keep their bounds.
// Also run under ThreadSanitizer (the suite name carries "Concurrency").

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <numeric>
#include <thread>

#include "engine/rate_analyzer.h"

namespace {

std::atomic<int64_t> feederNowNs{0};

int64_t feederClock() {
    return feederNowNs.load(std::memory_order_relaxed);
}

constexpr int64_t kMs = 1'000'000;

void expectConsistent(const RateSnapshot& s) {
    ASSERT_TRUE(std::isfinite(s.currentHz));
    EXPECT_GE(s.currentHz, 0.0f);
    EXPECT_LE(s.history.size(), 600u);
    if (s.statsValid) {
        EXPECT_LE(s.minHz, s.maxHz);
        EXPECT_GT(s.averageHz, 0.0f);
    } else {
        EXPECT_EQ(s.maxHz, 0.0f);
        EXPECT_EQ(s.minHz, 0.0f);
        EXPECT_EQ(s.averageHz, 0.0f);
    }
    // One analysis is stored in one hold: its figures appear together or not at all.
    if (s.histogram.empty()) {
        EXPECT_EQ(s.medianIntervalUs, 0.0f);
        EXPECT_EQ(s.binWidthUs, 0.0f);
        EXPECT_EQ(s.baseRateHz, 0.0f);
        EXPECT_EQ(s.abnormalCount, 0);
    } else {
        ASSERT_EQ(s.histogram.size(), 25u);
        EXPECT_GE(s.medianIntervalUs, 100.0f);
        EXPECT_LE(s.medianIntervalUs, 50000.0f);
        EXPECT_EQ(s.baseRateHz, 1'000'000.0f / s.medianIntervalUs);
        EXPECT_GT(s.binWidthUs, 0.0f);
        const long long binned = std::accumulate(s.histogram.begin(), s.histogram.end(), 0LL);
        EXPECT_LE(binned, 4096);
        EXPECT_LE(s.abnormalCount, 4096);
    }
    EXPECT_GE(s.quality, 0.0f);
    EXPECT_LE(s.quality, 1.0f);
    EXPECT_GE(s.abnormalRatio, 0.0f);
    EXPECT_LE(s.abnormalRatio, 1.0f);
}

// A stretch without updates, as while the window is minimised: the main thread only reads.
struct Pauses {
    int everyFrames = 0;              // 0: no pauses
    long long reportsPerPause = 0;    // the feeder's reports the main thread waits for
    std::size_t mostRecentTimes = 0;  // recentTimes may never hold more meanwhile
};

// Drives the engine from the main thread until the feeder has delivered at least
// minReports reports and the main thread has run at least minFrames frames.
template <typename Feed>
void runAgainstFeeder(RateAnalyzer& engine, Feed feed, long long minReports, int minFrames, Pauses pauses = {}) {
    std::atomic<bool> stop{false};
    std::atomic<long long> fed{0};
    std::thread feeder([&] {
        long long count = 0;
        while (!stop.load(std::memory_order_relaxed)) {
            feed(count);
            fed.store(++count, std::memory_order_relaxed);
        }
    });
    int pausesTaken = 0;
    for (int frame = 0; frame < minFrames || fed.load(std::memory_order_relaxed) < minReports; ++frame) {
        engine.update();
        const RateSnapshot s = engine.snapshot();
        expectConsistent(s);
        EXPECT_LE(engine.intervalCount(), 4096u);
        if (frame % 997 == 996) engine.reset();
        if (pauses.everyFrames > 0 && frame % pauses.everyFrames == pauses.everyFrames - 1) {
            const long long until = fed.load(std::memory_order_relaxed) + pauses.reportsPerPause;
            while (fed.load(std::memory_order_relaxed) < until && !::testing::Test::HasFailure()) {
                EXPECT_LE(engine.recentTimeCount(), pauses.mostRecentTimes);
                expectConsistent(engine.snapshot());
            }
            // Far more reports came than the bound: the window is full up to it, no further.
            EXPECT_EQ(engine.recentTimeCount(), pauses.mostRecentTimes);
            ++pausesTaken;
        }
        if (::testing::Test::HasFailure()) break;
    }
    stop.store(true);
    feeder.join();
    EXPECT_GE(fed.load(), minReports);
    if (pauses.everyFrames > 0) {
        EXPECT_GE(pausesTaken, minFrames / pauses.everyFrames);
    }
}

TEST(EngineConcurrency, FeederAtFullSpeedWithUpdatesSnapshotsAndResets) {
    feederNowNs.store(0);
    RateAnalyzer engine(feederClock);
    int64_t t = 0;
    uint64_t rng = 7;
    runAgainstFeeder(
        engine,
        [&](long long count) {
            // Mostly 125 µs apart, sometimes 2 ms (abnormal), rarely a 60 ms pause, an
            // out-of-order or a stale time point.
            rng = rng * 6364136223846793005ull + 1442695040888963407ull;
            const uint32_t r = static_cast<uint32_t>(rng >> 33) % 1000;
            t += r == 0 ? 60 * kMs : (r < 20 ? 2 * kMs : 125'000);
            feederNowNs.store(t, std::memory_order_relaxed);
            if (r == 1) {
                engine.addReport(t - 3 * kMs);
            } else if (r == 2) {
                engine.addReport(t - 3000 * kMs);
            } else {
                engine.addReport(t);
            }
            (void)count;
        },
        200'000, 5'000,
        // With time points mostly 125 µs apart, 8192 of them span about a second, so between
        // updates only the trimming in addReport keeps the window at 8192: without it the
        // 4000 or so an update leaves would grow to 16,000 within each pause.
        Pauses{500, 12'000, 8192});
}

TEST(EngineConcurrency, SteadyClockFeederWithUpdatesSnapshotsAndResets) {
    RateAnalyzer engine;  // the process-wide engine's clock
    runAgainstFeeder(
        engine, [&](long long) { engine.addReport(steadyClockNs()); }, 100'000, 2'000);
}

}  // namespace
