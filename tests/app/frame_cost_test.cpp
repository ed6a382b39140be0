// The per-frame processor time of the diagnostic log's frame-cost line.
#include <gtest/gtest.h>

#include "app/frame_cost.h"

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
