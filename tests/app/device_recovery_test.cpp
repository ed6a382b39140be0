#include "app/device_recovery.h"

#include <gtest/gtest.h>

#include <vector>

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

// A loop driven by a millisecond clock: the device cannot be created for the first
// `failedCreations` attempts (or ever, with -1). Returns the times of the attempts and the time
// the loop gave up (or recovered, as a frame was shown), with the loop's waits honoured.
struct Episode {
    std::vector<uint64_t> attempts;
    uint64_t endMs = 0;
    bool recovered = false;
    int passes = 0;
};

Episode runEpisode(int failedCreations, bool lostAgainAfterEveryCreation) {
    DeviceRecovery recovery;
    Episode episode;
    uint64_t now = 100;
    noteDeviceLost(recovery, now);
    for (;;) {
        ++episode.passes;
        const RecoveryStep step = nextRecoveryStep(recovery, now);
        if (step.action == RecoveryAction::GiveUp) {
            episode.endMs = now;
            return episode;
        }
        if (step.action == RecoveryAction::Wait) {
            EXPECT_GT(step.waitMs, 0u);
            EXPECT_LE(step.waitMs, kRecreateIntervalMs);
            now += step.waitMs;
            continue;
        }
        if (step.action == RecoveryAction::Recreate) {
            const int made = static_cast<int>(episode.attempts.size());
            const bool created = failedCreations >= 0 && made >= failedCreations;
            episode.attempts.push_back(now);
            noteRecreateAttempt(recovery, now, created);
            now += 3;  // creating takes a little time
            continue;
        }
        // Draw: a frame is presented.
        now += 16;
        if (lostAgainAfterEveryCreation) {
            noteDeviceLost(recovery, now);
            continue;
        }
        episode.recovered = noteFrameShown(recovery);
        episode.endMs = now;
        return episode;
    }
}

TEST(DeviceRecovery, FailedCreationsAreRetriedEvery500MsThenRecover) {
    const Episode episode = runEpisode(3, false);
    ASSERT_EQ(episode.attempts.size(), 4u);
    EXPECT_EQ(episode.attempts[0], 100u);
    for (std::size_t i = 1; i < episode.attempts.size(); ++i) {
        EXPECT_EQ(episode.attempts[i] - episode.attempts[i - 1], kRecreateIntervalMs);
    }
    EXPECT_TRUE(episode.recovered);
    // Waiting, not spinning: a handful of passes per attempt.
    EXPECT_LE(episode.passes, 3 * 4 + 1);
}

TEST(DeviceRecovery, CreationFailingForTenSecondsGivesUp) {
    const Episode episode = runEpisode(-1, false);
    EXPECT_FALSE(episode.recovered);
    EXPECT_EQ(episode.endMs, 100 + kRecoveryLimitMs);
    ASSERT_EQ(episode.attempts.size(), kRecoveryLimitMs / kRecreateIntervalMs);  // 0, 500, ... 9500
    EXPECT_EQ(episode.attempts.back(), 100 + kRecoveryLimitMs - kRecreateIntervalMs);
    EXPECT_LE(episode.passes, 3 * 20 + 1);
}

TEST(DeviceRecovery, ADeviceLostAgainOnEveryFrameIsRecreatedEvery500MsThenGivenUp) {
    const Episode episode = runEpisode(0, true);
    EXPECT_FALSE(episode.recovered);
    ASSERT_EQ(episode.attempts.size(), kRecoveryLimitMs / kRecreateIntervalMs);
    for (std::size_t i = 1; i < episode.attempts.size(); ++i) {
        EXPECT_EQ(episode.attempts[i] - episode.attempts[i - 1], kRecreateIntervalMs);
    }
    EXPECT_EQ(episode.endMs, 100 + kRecoveryLimitMs);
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

TEST(DeviceRecovery, AMinimisedWindowAfterRecreationIsNotGivenUp) {
    // Recreated, but no frame is drawn while minimised: nothing times out meanwhile.
    DeviceRecovery recovery;
    noteDeviceLost(recovery, 0);
    noteRecreateAttempt(recovery, 0, true);
    EXPECT_EQ(nextRecoveryStep(recovery, 60000).action, RecoveryAction::Draw);
    EXPECT_TRUE(noteFrameShown(recovery));
}

}  // namespace
