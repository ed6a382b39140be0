#include "app/live_verdict.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// A 1000 Hz mouse that leaves out every 50th report, handed over by a PC that adds up to
// 150 µs: the live counts the writer publishes, against the reports left out.
TEST(LiveVerdict, TheRecorderPublishesTheVerdictsCountsOfItsSession) {
    SpillSettings spill;
    spill.pathPrefix = testing::TempDir() + "live-" + std::to_string(getpid()) + "-";
    SessionRecorder recorder(spill, liveVerdictObserver(), 1 << 16);
    recorder.start();
    recorder.newSession(0);
    std::mt19937 random(11);
    int64_t skipped = 0;
    const int beats = 20000;
    for (int i = 0; i < beats; ++i) {
        if (i % 50 == 49) {
            ++skipped;
            continue;
        }
        recorder.addReport(1'000'000'000 + int64_t{1'000'000} * i + static_cast<int64_t>(random() % 150'000));
    }
    ASSERT_TRUE(recorder.cut().has_value());  // everything drained and fed
    const SessionLiveCounts live = recorder.live();
    EXPECT_TRUE(live.judged);
    EXPECT_EQ(live.reports, beats - skipped);
    // Settled so far: the last beats may still be pending.
    EXPECT_GE(live.missedReports, skipped * 9 / 10);
    EXPECT_LE(live.missedReports, skipped);
    EXPECT_LE(live.lateReports, skipped / 10);

    // R: a new session starts from nothing.
    recorder.newSession(1'000'000'000 + int64_t{1'000'000} * beats);
    recorder.addReport(1'000'000'000 + int64_t{1'000'000} * (beats + 1));
    ASSERT_TRUE(recorder.cut().has_value());
    EXPECT_EQ(recorder.live().reports, 1);
    EXPECT_EQ(recorder.live().missedReports, 0);
}

}  // namespace
