#include "app/device_recovery.h"

#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "app/frame_loop.h"

namespace {

TEST(DeviceRecovery, ClassifiesPresentResults) {
    struct Case {
        int32_t result;
        PresentOutcome outcome;
    };
    const Case cases[] = {
        {0, PresentOutcome::Shown},
        {kStatusOccluded, PresentOutcome::Occluded},
        {kDeviceRemoved, PresentOutcome::DeviceLost},
        {kDeviceReset, PresentOutcome::DeviceLost},
        {static_cast<int32_t>(0x887A0006), PresentOutcome::Shown},  // DEVICE_HUNG: not acted on
        {static_cast<int32_t>(0x887A0001), PresentOutcome::Shown},  // INVALID_CALL: not acted on
        {static_cast<int32_t>(0x80004005), PresentOutcome::Shown},  // E_FAIL: not acted on
    };
    for (const Case& c : cases) {
        EXPECT_EQ(classifyPresentResult(c.result), c.outcome) << std::hex << c.result;
    }
}

TEST(DeviceRecovery, HealthyDrawsAndAFrameEndsNoEpisode) {
    DeviceRecovery recovery;
    EXPECT_EQ(nextRecoveryStep(recovery, 1000).action, RecoveryAction::Draw);
    EXPECT_FALSE(noteFrameShown(recovery));
    EXPECT_EQ(recovery.phase, DevicePhase::Healthy);
}

TEST(DeviceRecovery, ALossOnceIsRecreatedAtOnceAndEndsWithTheNextFrame) {
    DeviceRecovery recovery;
    noteDeviceLost(recovery, 5000);
    EXPECT_EQ(recovery.phase, DevicePhase::Lost);
    EXPECT_EQ(nextRecoveryStep(recovery, 5000).action, RecoveryAction::Recreate);
    noteRecreateAttempt(recovery, 5000, true);
    EXPECT_EQ(nextRecoveryStep(recovery, 5001).action, RecoveryAction::Draw);
    EXPECT_TRUE(noteFrameShown(recovery));
    EXPECT_EQ(recovery.phase, DevicePhase::Healthy);
    EXPECT_EQ(recovery.attempts, 1);
    EXPECT_FALSE(noteFrameShown(recovery));  // only the first frame ends the episode
}

// The real frame loop (runFrameLoop) over a simulated window and device on a millisecond clock.
// Each call takes a little simulated time; the loop ends when the clock passes endMs.
struct SimulatedWindow : FrameLoopCalls {
    // What happens to the device and the window.
    int failedCreations = 0;          // creations that fail before one succeeds; -1: every one
    std::set<int> lostPresents;       // frames (counted from 1) whose presentation reports a loss
    bool loseEveryFrame = false;      // every presentation reports a loss
    uint64_t minimisedFromMs = 0;     // the window is minimised from here ...
    uint64_t minimisedUntilMs = 0;    // ... until here; restoring asks for a resize
    bool restoreResizeLoses = false;  // that resize reports the device gone
    uint64_t endMs = 60000;

    // What the loop did.
    uint64_t now = 100;
    bool deviceExists = true;
    bool resizePending = false;
    bool wasMinimised = false;
    int frames = 0;
    int losses = 0;
    int passes = 0;
    std::vector<uint64_t> attempts;
    std::vector<uint64_t> shown;

    bool pumpMessages() override {
        ++passes;
        if (wasMinimised && !minimised()) resizePending = true;  // WM_SIZE after restoring
        wasMinimised = minimised();
        return now < endMs;
    }
    uint64_t nowMs() override { return now; }
    void waitForMessages(uint32_t ms) override {
        EXPECT_GT(ms, 0u);
        EXPECT_LE(ms, kRecreateIntervalMs);
        now += ms;
    }
    void idle() override { now += 10; }
    bool recreateGraphics() override {
        EXPECT_FALSE(deviceExists) << "recreated at " << now << " without a loss";
        const int made = static_cast<int>(attempts.size()) - madeBefore;
        attempts.push_back(now);
        now += 3;
        deviceExists = failedCreations >= 0 && made >= failedCreations;
        return deviceExists;
    }
    void dropGraphics() override {
        ++losses;
        deviceExists = false;
        madeBefore = static_cast<int>(attempts.size());
    }
    PresentOutcome testPresent() override { return PresentOutcome::Shown; }
    bool minimised() override { return now >= minimisedFromMs && now < minimisedUntilMs; }
    PresentOutcome applyPendingResize() override {
        EXPECT_TRUE(deviceExists) << "resized without a device at " << now;
        if (!resizePending) return PresentOutcome::Shown;
        resizePending = false;
        if (restoreResizeLoses) {
            restoreResizeLoses = false;
            return PresentOutcome::DeviceLost;
        }
        return PresentOutcome::Shown;
    }
    PresentOutcome drawFrame() override {
        EXPECT_TRUE(deviceExists) << "drew without a device at " << now;
        ++frames;
        now += 16;
        if (loseEveryFrame || lostPresents.count(frames) > 0) return PresentOutcome::DeviceLost;
        shown.push_back(now);
        return PresentOutcome::Shown;
    }

private:
    int madeBefore = 0;  // attempts before the current loss, so failedCreations counts per loss
};

TEST(FrameLoop, FailedCreationsAreRetriedEvery500MsThenRecover) {
    SimulatedWindow window;
    window.lostPresents = {1};
    window.failedCreations = 3;
    window.endMs = 5000;
    EXPECT_TRUE(runFrameLoop(window));
    ASSERT_EQ(window.attempts.size(), 4u);
    EXPECT_EQ(window.attempts[0], 116u);  // at once after the first frame's loss
    for (std::size_t i = 1; i < window.attempts.size(); ++i) {
        EXPECT_EQ(window.attempts[i] - window.attempts[i - 1], kRecreateIntervalMs);
    }
    ASSERT_FALSE(window.shown.empty());
    EXPECT_GT(window.shown.front(), window.attempts.back());
    // Waiting, not spinning: a handful of passes per attempt before drawing resumes.
    EXPECT_LE(window.passes - window.frames, 3 * 4 + 2);
}

TEST(FrameLoop, CreationFailingForTenSecondsGivesUp) {
    SimulatedWindow window;
    window.lostPresents = {1};
    window.failedCreations = -1;
    EXPECT_FALSE(runFrameLoop(window));
    EXPECT_EQ(window.now, 116 + kRecoveryLimitMs);
    ASSERT_EQ(window.attempts.size(), kRecoveryLimitMs / kRecreateIntervalMs);  // 0, 500, ... 9500
    EXPECT_EQ(window.attempts.back(), 116 + kRecoveryLimitMs - kRecreateIntervalMs);
    EXPECT_LE(window.passes, 3 * 20 + 2);
}

TEST(FrameLoop, ADeviceLostAgainOnEveryFrameIsRecreatedEvery500MsThenGivenUp) {
    SimulatedWindow window;
    window.loseEveryFrame = true;
    EXPECT_FALSE(runFrameLoop(window));
    EXPECT_TRUE(window.shown.empty());
    ASSERT_EQ(window.attempts.size(), kRecoveryLimitMs / kRecreateIntervalMs);
    for (std::size_t i = 1; i < window.attempts.size(); ++i) {
        EXPECT_EQ(window.attempts[i] - window.attempts[i - 1], kRecreateIntervalMs);
    }
    EXPECT_EQ(window.now, 116 + kRecoveryLimitMs);
}

TEST(FrameLoop, AMinimisedWindowAfterRecreationIsNotGivenUp) {
    // Lost, then minimised before the first frame of the new device: nothing is drawn for a
    // minute, and nothing times out meanwhile; drawing resumes when the window is restored.
    SimulatedWindow window;
    window.lostPresents = {1};
    window.minimisedFromMs = 110;
    window.minimisedUntilMs = 60110;
    window.endMs = 61000;
    EXPECT_TRUE(runFrameLoop(window));
    ASSERT_EQ(window.attempts.size(), 1u);
    ASSERT_FALSE(window.shown.empty());
    EXPECT_GE(window.shown.front(), 60110u);
}

TEST(FrameLoop, ALossLongAfterARecreationWhileMinimisedIsTriedAgain) {
    // The device is recreated while the window is minimised; 30 s later the window is restored
    // and the resize reports the device gone. That is a loss of its own: the device is created
    // again and drawing resumes, rather than the loop giving up at once on the old loss's time.
    SimulatedWindow window;
    window.lostPresents = {1};
    window.minimisedFromMs = 110;
    window.minimisedUntilMs = 30110;
    window.restoreResizeLoses = true;
    window.endMs = 31000;
    EXPECT_TRUE(runFrameLoop(window));
    EXPECT_EQ(window.losses, 2);
    ASSERT_EQ(window.attempts.size(), 2u);
    EXPECT_GE(window.attempts[1], 30110u);
    EXPECT_LT(window.attempts[1], 30110u + kRecreateIntervalMs);
    ASSERT_FALSE(window.shown.empty());
    EXPECT_GT(window.shown.front(), window.attempts[1]);
}

TEST(DeviceRecovery, ALossRightAfterARecreationKeepsTheEpisode) {
    struct Case {
        uint64_t lostAgainMs;  // the recreation was at 1000, the first loss at 500
        uint64_t lostAtMs;     // the episode's start afterwards
        uint64_t nextAttemptMs;
    };
    const Case cases[] = {
        {1016, 500, 1000 + kRecreateIntervalMs},  // on the first frame: the next 500 ms slot
        {1499, 500, 1000 + kRecreateIntervalMs},  // still within the slot
        {1500, 1500, 1500},                       // the new device lasted the slot: a new loss
        {40000, 40000, 40000},                    // long after (e.g. recreated while minimised)
    };
    for (const Case& c : cases) {
        DeviceRecovery recovery;
        noteDeviceLost(recovery, 500);
        noteRecreateAttempt(recovery, 1000, true);
        noteDeviceLost(recovery, c.lostAgainMs);
        EXPECT_EQ(recovery.lostAtMs, c.lostAtMs) << c.lostAgainMs;
        EXPECT_EQ(recovery.nextAttemptMs, c.nextAttemptMs) << c.lostAgainMs;
        EXPECT_NE(nextRecoveryStep(recovery, c.lostAgainMs).action, RecoveryAction::GiveUp) << c.lostAgainMs;
    }
}

TEST(DeviceRecovery, ALaterLossStartsAFreshEpisode) {
    DeviceRecovery recovery;
    noteDeviceLost(recovery, 0);
    noteRecreateAttempt(recovery, 0, false);
    noteRecreateAttempt(recovery, 500, true);
    ASSERT_TRUE(noteFrameShown(recovery));
    // An hour later the device is lost again: a new 10 s allowance and an attempt at once.
    noteDeviceLost(recovery, 3600000);
    EXPECT_EQ(recovery.lostAtMs, 3600000u);
    EXPECT_EQ(recovery.attempts, 0);
    EXPECT_EQ(nextRecoveryStep(recovery, 3600000).action, RecoveryAction::Recreate);
    EXPECT_EQ(nextRecoveryStep(recovery, 3600000 + kRecoveryLimitMs - 1).action, RecoveryAction::Recreate);
}

}  // namespace
