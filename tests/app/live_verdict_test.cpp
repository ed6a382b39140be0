#include "app/live_verdict.h"

#include <gtest/gtest.h>

#include <chrono>
#include <random>
#include <string>
#include <thread>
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
        recorder.addReport({1'000'000'000 + int64_t{1'000'000} * i + static_cast<int64_t>(random() % 150'000)});
    }
    ASSERT_TRUE(recorder.cut().has_value());  // everything drained and fed
    const SessionLive live = recorder.live();
    EXPECT_TRUE(live.judged);
    EXPECT_EQ(live.reports, beats - skipped);
    // Settled so far: the last beats may still be pending.
    EXPECT_GE(live.missedReports, skipped * 9 / 10);
    EXPECT_LE(live.missedReports, skipped);
    EXPECT_LE(live.lateReports, skipped / 10);

    // The hand rests: after the quiet time the session's last reports are settled too, so the
    // counts are the session's whole: every report left out between two sent (the last beat,
    // 19999, is left out after the last report: no missed report).
    const int64_t inside = skipped - 1;
    const auto waitForQuiet = [&](int64_t want) {
        for (int i = 0; i < 200 && recorder.live().missedReports != want; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    };
    waitForQuiet(inside);
    EXPECT_EQ(recorder.live().missedReports, inside)
        << "after a rest of " << SessionRecorder::kQuietTime.count() << " ms";

    // The hand moves again (a rest of 200 ms, no beat left out since): the counts do not fall back
    // while the newest beats are open again.
    for (int i = beats + 200; i < beats + 400; ++i) {
        recorder.addReport({1'000'000'000 + int64_t{1'000'000} * i});
    }
    ASSERT_TRUE(recorder.cut().has_value());
    EXPECT_EQ(recorder.live().missedReports, inside);

    // R: a new session starts from nothing.
    recorder.newSession(1'000'000'000 + int64_t{1'000'000} * (beats + 400));
    recorder.addReport({1'000'000'000 + int64_t{1'000'000} * (beats + 401)});
    ASSERT_TRUE(recorder.cut().has_value());
    EXPECT_EQ(recorder.live().reports, 1);
    EXPECT_EQ(recorder.live().missedReports, 0);
}

// The live row judges with the reports' motion as the saved summary does: beats a slow hand left
// empty are not missed reports, beats left empty amid fast motion are.
TEST(LiveVerdict, BeatsASlowHandLeftEmptyAreNotMissed) {
    struct Case {
        const char* name;
        ReportMotion aroundSkips;
        bool missed;
    };
    const Case cases[] = {
        {"one count around each skip", ReportMotion{1, 0, true}, false},
        {"fast motion around each skip", ReportMotion{6, -4, true}, true},
        {"motion unknown", ReportMotion{}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SpillSettings spill;
        spill.pathPrefix = testing::TempDir() + "live-motion-" + std::to_string(getpid()) + "-";
        SessionRecorder recorder(spill, liveVerdictObserver(), 1 << 16);
        recorder.start();
        recorder.newSession(0);
        const int beats = 6000;
        int64_t skipped = 0;
        for (int i = 0; i < beats; ++i) {
            const bool skip = i % 50 == 25;
            skipped += skip ? 1 : 0;
            if (skip) continue;
            const bool besideSkip = i % 50 == 24 || i % 50 == 26;
            RecordedReport report;
            report.timeNs = 1'000'000'000 + int64_t{1'000'000} * i + 20'000;
            report.motion = besideSkip || !c.aroundSkips.known ? c.aroundSkips : ReportMotion{5, 5, true};
            recorder.addReport(report);
        }
        ASSERT_TRUE(recorder.cut().has_value());
        const int64_t want = c.missed ? skipped : 0;
        for (int i = 0; i < 200 && recorder.live().missedReports != want; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        EXPECT_EQ(recorder.live().missedReports, want);
        EXPECT_EQ(recorder.live().lateReports, 0);
    }
}

// A second in the background on a system that throttles it to 125 Hz: the beats Windows held
// back are not the mouse's missed reports, on the live row as in the summary.
TEST(LiveVerdict, ReportsWindowsThrottledAreNotJudged) {
    for (const bool flagged : {true, false}) {
        SCOPED_TRACE(flagged ? "flagged throttled" : "not flagged");
        SpillSettings spill;
        spill.pathPrefix = testing::TempDir() + "live-throttle-" + std::to_string(getpid()) + "-";
        SessionRecorder recorder(spill, liveVerdictObserver(), 1 << 16);
        recorder.start();
        recorder.newSession(0);
        int64_t heldBack = 0;
        for (int i = 0; i < 7000; ++i) {
            const bool background = i >= 2000 && i < 3000;
            if (background && i % 8 != 0) {
                ++heldBack;
                continue;
            }
            RecordedReport report;
            report.timeNs = 1'000'000'000 + int64_t{1'000'000} * i + 20'000;
            report.motion = ReportMotion{30, -20, true};  // a fast hand: an empty beat is no slow one
            report.background = background;
            report.throttled = background && flagged;
            recorder.addReport(report);
        }
        ASSERT_TRUE(recorder.cut().has_value());
        for (int i = 0; i < 200 && recorder.live().reports != 7000 - heldBack; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        // Settled at the rest after the stream.
        std::this_thread::sleep_for(SessionRecorder::kQuietTime + std::chrono::milliseconds(200));
        if (flagged) {
            EXPECT_EQ(recorder.live().missedReports, 0);
        } else {
            EXPECT_GE(recorder.live().missedReports, heldBack * 9 / 10);
        }
        EXPECT_EQ(recorder.live().lateReports, 0);
    }
}

}  // namespace
