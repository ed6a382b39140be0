// When the dashboard says that most of the last second's reports arrived in the background.
#include "app/background_watch.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// One frame: GUI time, whether the test runs, reports delivered since the frame before (of
// them in the background), and the state expected after it.
struct Frame {
    double time;
    bool running;
    int64_t delivered;
    int64_t background;
    bool inBackground;
};

struct WatchCase {
    const char* name;
    std::vector<Frame> frames;
};

// Frames every 1/8 s (exact in binary, so window edges are exact) from `from` up to `to`,
// each with `perFrame` reports of which `background` in the background.
const double kStep = 0.125;
const int64_t kFull = 128;      // 1024 Hz in the foreground
const int64_t kCoalesced = 16;  // 128 Hz: what Windows 11 leaves a background program

std::vector<Frame> frames(double from, double to, bool running, int64_t perFrame, int64_t background,
                          bool inBackground) {
    std::vector<Frame> all;
    for (int i = 0; from + i * kStep < to; ++i) {
        all.push_back({from + i * kStep, running, perFrame, background, inBackground});
    }
    return all;
}

std::vector<Frame> joined(std::initializer_list<std::vector<Frame>> parts) {
    std::vector<Frame> all;
    for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}

TEST(BackgroundWatch, MajorityOfTheLastSecond) {
    const Frame first = {0.0, true, 0, 0, false};  // nothing to compare with yet
    const WatchCase cases[] = {
        {"foreground stream", frames(0.0, 3.0, true, kFull, 0, false)},
        {"background from the start", joined({{first}, frames(kStep, 3.0, true, kCoalesced, kCoalesced, true)})},
        {"exactly half is not a majority", frames(0.0, 2.0, true, kFull, kFull / 2, false)},
        {"just over half", joined({{first}, frames(kStep, 2.0, true, kFull, kFull / 2 + 1, true)})},
        // A game takes the foreground at 2 s: the last second is mostly background once the
        // foreground reports have aged out of it.
        {"user switches away",
         joined({frames(0.0, 2.0, true, kFull, 0, false), frames(2.0, 2.875, true, kCoalesced, kCoalesced, false),
                 frames(2.875, 4.0, true, kCoalesced, kCoalesced, true)})},
        // Back in front at 3 s: the first eighth of a second at the full rate outweighs the
        // coalesced second before it.
        {"user comes back", joined({{first},
                                    frames(kStep, 3.0, true, kCoalesced, kCoalesced, true),
                                    frames(3.0, 4.0, true, kFull, 0, false)})},
        // The mouse rests while in the background: no report, the state stays until reports
        // come in the foreground.
        {"a resting mouse keeps the state", joined({{first},
                                                    frames(kStep, 2.0, true, kCoalesced, kCoalesced, true),
                                                    frames(2.0, 5.0, true, 0, 0, true),
                                                    frames(5.0, 5.5, true, kFull, 0, false)})},
        {"a paused test is never in the background",
         joined({{first},
                 frames(kStep, 2.0, true, kCoalesced, kCoalesced, true),
                 frames(2.0, 3.0, false, 0, 0, false),
                 // Continued: the window starts afresh.
                 {{3.0, true, 0, 0, false}},
                 frames(3.0 + kStep, 4.0, true, kCoalesced, kCoalesced, true)})},
        // Frames far apart (a minimised window draws none): the oldest sample spans the gap.
        {"frames seconds apart", {first, {3.0, true, 375, 375, true}, {6.0, true, 3000, 0, false}}},
    };
    for (const WatchCase& c : cases) {
        SCOPED_TRACE(c.name);
        BackgroundWatch watch;
        DeliveryCounts totals;
        bool previous = false;
        for (const Frame& frame : c.frames) {
            totals.delivered += frame.delivered;
            totals.background += frame.background;
            const BackgroundStep step = watchBackground(watch, frame.time, frame.running, totals);
            ASSERT_EQ(watch.inBackground, frame.inBackground) << "at " << frame.time << " s";
            EXPECT_EQ(step.changed, frame.inBackground != previous) << "at " << frame.time << " s";
            previous = watch.inBackground;
        }
    }
}

TEST(BackgroundWatch, StepReportsTheLastSecond) {
    BackgroundWatch watch;
    watchBackground(watch, 0.0, true, {0, 0});
    watchBackground(watch, 0.5, true, {500, 100});
    BackgroundStep step = watchBackground(watch, 1.0, true, {1000, 200});
    EXPECT_EQ(step.reports, 1000);
    ASSERT_TRUE(step.share.has_value());
    EXPECT_DOUBLE_EQ(*step.share, 0.2);
    // At 1.5 s the window starts at the 0.5 s sample.
    step = watchBackground(watch, 1.5, true, {1100, 1100 - 900 + 100});
    EXPECT_EQ(step.reports, 600);
    ASSERT_TRUE(step.share.has_value());
    EXPECT_DOUBLE_EQ(*step.share, 200.0 / 600.0);
    EXPECT_LE(watch.samples.size(), 3u) << "samples older than the window are dropped";
    step = watchBackground(watch, 2.5, true, {1100, 300});
    EXPECT_EQ(step.reports, 0);
    EXPECT_FALSE(step.share.has_value());
}

}  // namespace
