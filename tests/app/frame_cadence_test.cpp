#include "app/frame_cadence.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

struct Fired {
    double time;
    bool refresh;
    bool fps;
};

// Runs frames at the given GUI times and reports which ones refreshed or logged.
std::vector<Fired> run(const std::vector<double>& times, double startUpTime = 0.0) {
    FrameCadence cadence;
    cadence.lastFpsLog = startUpTime;
    std::vector<Fired> out;
    for (double t : times) {
        const CadenceStep step = advanceCadence(cadence, t);
        out.push_back({t, step.refreshDevices, step.logFrameRate});
    }
    return out;
}

TEST(FrameCadence, FirstFrameRefreshesAtOnceButDoesNotLog) {
    // The first frame's GUI time is one frame interval, well under a second.
    const auto fired = run({0.016});
    EXPECT_TRUE(fired[0].refresh);
    EXPECT_FALSE(fired[0].fps);
}

TEST(FrameCadence, RefreshEveryHalfSecondAndLogOnlyInsideARefresh) {
    std::vector<double> times;
    for (int i = 1; i <= 200; ++i) {
        times.push_back(i * 0.016);  // 60 frames per second for 3.2 s
    }
    const auto fired = run(times);
    double lastRefresh = -1.0;
    double lastLog = 0.0;
    int refreshes = 0;
    int logs = 0;
    for (const Fired& f : fired) {
        if (f.refresh) {
            if (refreshes > 0) {
                EXPECT_GE(f.time - lastRefresh, 0.5 - 1e-9);
                EXPECT_LT(f.time - lastRefresh, 0.5 + 0.016 + 1e-9);
            }
            lastRefresh = f.time;
            ++refreshes;
        }
        if (f.fps) {
            EXPECT_TRUE(f.refresh);
            EXPECT_GE(f.time - lastLog, 1.0);
            EXPECT_LE(f.time - lastLog, 1.5 + 0.016 + 1e-9);
            lastLog = f.time;
            ++logs;
        }
    }
    EXPECT_EQ(refreshes, 7);  // 0.016, 0.528, 1.040, 1.552, 2.064, 2.576, 3.088
    EXPECT_EQ(logs, 3);       // 1.040, 2.064, 3.088
}

TEST(FrameCadence, JumpAfterIdleFiresOnceAndRestartsBothTimers) {
    // GUI time stands still while the window is minimised and jumps at the next frame.
    const auto fired = run({0.016, 0.032, 30.0, 30.016, 30.4, 30.5});
    EXPECT_TRUE(fired[2].refresh);
    EXPECT_TRUE(fired[2].fps);
    EXPECT_FALSE(fired[3].refresh);
    EXPECT_FALSE(fired[4].refresh);
    EXPECT_TRUE(fired[5].refresh);
    EXPECT_FALSE(fired[5].fps);
}

TEST(FrameCadence, ExactBoundariesCount) {
    const auto fired = run({0.0, 0.5, 1.0}, 0.0);
    EXPECT_TRUE(fired[0].refresh);  // 0 - (-1) >= 0.5
    EXPECT_TRUE(fired[1].refresh);
    EXPECT_FALSE(fired[1].fps);
    EXPECT_TRUE(fired[2].refresh);
    EXPECT_TRUE(fired[2].fps);  // 1.0 - 0.0 >= 1.0
}

}  // namespace

// The per-frame processor time of the diagnostic log's frame-cost line.
namespace {

struct Stretch {
    uint64_t framesDrawn;  // frames counted before the line
    double cpuSeconds;     // the thread's processor time at the line
    uint64_t frames;       // expected
    double cpuMsPerFrame;  // expected
};

}  // namespace

TEST(FrameCost, EachLineCoversTheFramesSinceThePreviousOne) {
    // 40 frames in 1.0 s of processor time, 60 more in 0.6 s, none, then 10 more.
    const Stretch stretches[] = {
        {40, 1.0, 40, 25.0},
        {60, 1.6, 60, 10.0},
        {0, 1.7, 0, 0.0},  // no frame drawn (minimised): no cost, and the time is not carried over
        {10, 1.9, 10, 20.0},
    };
    FrameCost cost;
    for (const Stretch& stretch : stretches) {
        cost.frames += stretch.framesDrawn;
        const FrameCostLine line = takeFrameCost(cost, stretch.cpuSeconds);
        EXPECT_EQ(line.frames, stretch.frames);
        EXPECT_NEAR(line.cpuMsPerFrame, stretch.cpuMsPerFrame, 1e-9);
    }
}

TEST(FrameCost, FirstLineCountsFromTheBaselineSet) {
    FrameCost cost;
    cost.cpuSecondsAtLine = 0.5;  // start-up's processor time, left out
    cost.frames = 4;
    const FrameCostLine line = takeFrameCost(cost, 0.6);
    EXPECT_EQ(line.frames, 4u);
    EXPECT_NEAR(line.cpuMsPerFrame, 25.0, 1e-9);
}
