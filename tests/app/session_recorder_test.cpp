#include "app/session_recorder.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

SpillSettings settings(const char* name) {
    SpillSettings s;
    s.pathPrefix = testing::TempDir() + "recorder-" + std::to_string(getpid()) + "-" + name + "-";
    s.segmentBytes = 4096;
    return s;
}

// The writer's clock for the motion's last second: fixed, so that the tests' reports stay in it.
constexpr int64_t kClockNs = 100'000'000'000;
int64_t fixedClock() {
    return kClockNs;
}

std::vector<int64_t> readCut(const SessionCut& cut) {
    std::vector<int64_t> times;
    const auto missing = [](const MissingSegment& segment) { ADD_FAILURE() << "missing: " << segment.path; };
    EXPECT_EQ(readSpillCut(
                  cut.spill, [&](const RecordedReport& r) { times.push_back(r.timeNs); }, missing),
              "");
    return times;
}

// Counts what the writer fed it, as a live verdict would.
SessionObserver countingObserver(int* resets) {
    auto fed = std::make_shared<int64_t>(0);
    SessionObserver observer;
    observer.reset = [fed, resets] {
        *fed = 0;
        ++*resets;
    };
    observer.add = [fed](const RecordedReport*, std::size_t count) {
        *fed += static_cast<int64_t>(count);
        SessionLiveCounts counts;
        counts.missedReports = *fed / 50;
        counts.lateReports = *fed / 100;
        return counts;
    };
    return observer;
}

TEST(SessionRecorderConcurrency, EveryReportOfAnotherThreadReachesTheCutInOrder) {
    int resets = 0;
    // A ring larger than the stream: nothing may be lost however the two threads interleave.
    SessionRecorder recorder(settings("order"), countingObserver(&resets), 1 << 15);
    recorder.start();
    recorder.newSession(0);
    std::vector<int64_t> sent;
    for (int i = 1; i <= 20000; ++i) sent.push_back(int64_t{125'000} * i);
    std::thread input([&] {
        for (std::size_t i = 0; i < sent.size(); ++i) {
            recorder.addReport({sent[i]});
            if (i % 4096 == 4095) std::this_thread::sleep_for(std::chrono::milliseconds(25));  // drains between
        }
    });
    input.join();
    const std::optional<SessionCut> cut = recorder.cut();
    ASSERT_TRUE(cut.has_value());
    EXPECT_EQ(cut->lostReports, 0);
    EXPECT_EQ(readCut(*cut), sent);
    const SessionLive live = recorder.live();
    EXPECT_EQ(live.reports, 20000);
    EXPECT_EQ(live.missedReports, 400);
    EXPECT_EQ(live.lateReports, 200);
    recorder.stop();
    EXPECT_FALSE(recorder.cut().has_value());
}

TEST(SessionRecorder, ANewSessionDropsTheOldReportsAndThoseStampedBeforeIt) {
    int resets = 0;
    SessionRecorder recorder(settings("new"), countingObserver(&resets), 1024);
    recorder.start();
    for (int64_t t = 1; t <= 100; ++t) recorder.addReport({t * 1'000'000});
    ASSERT_EQ(readCut(*recorder.cut()).size(), 100u);
    EXPECT_EQ(recorder.live().reports, 100);
    recorder.newSession(150'000'000);
    recorder.addReport({149'000'000});  // stamped before the reset, delivered after it
    recorder.addReport({150'000'000});
    recorder.addReport({151'000'000});
    const std::optional<SessionCut> cut = recorder.cut();
    EXPECT_EQ(readCut(*cut), (std::vector<int64_t>{150'000'000, 151'000'000}));
    EXPECT_EQ(recorder.live().reports, 2);
    EXPECT_EQ(resets, 1);
}

TEST(SessionRecorder, AFullRingIsHandedOnInBatchesInOrder) {
    int resets = 0;
    SessionRecorder recorder(settings("batches"), countingObserver(&resets), 1 << 15);
    // Not started: the ring holds several of the writer's batches when it first drains.
    std::vector<int64_t> sent;
    for (int64_t t = 1; t <= 30000; ++t) {
        sent.push_back(t * 125'000);
        recorder.addReport({sent.back()});
    }
    recorder.start();
    const std::optional<SessionCut> cut = recorder.cut();
    ASSERT_TRUE(cut.has_value());
    EXPECT_EQ(cut->lostReports, 0);
    EXPECT_EQ(readCut(*cut), sent);
    EXPECT_EQ(recorder.live().reports, 30000);
    EXPECT_EQ(recorder.live().missedReports, 600);
}

TEST(SessionRecorder, AFullRingLosesReportsAndTheCutCountsThem) {
    int resets = 0;
    SessionRecorder recorder(settings("full"), countingObserver(&resets), 16);
    // Not started: nothing drains, so the ring fills.
    for (int64_t t = 1; t <= 40; ++t) recorder.addReport({t});
    recorder.start();
    const std::optional<SessionCut> cut = recorder.cut();
    ASSERT_TRUE(cut.has_value());
    EXPECT_EQ(cut->lostReports, 24);
    EXPECT_EQ(readCut(*cut).size(), 16u);
}

// At shutdown the recording's temporary files go with the stop, not later with the recorder.
TEST(SessionRecorder, StoppingRemovesTheSpillsFiles) {
    int resets = 0;
    const SpillSettings spill = settings("stop");
    SessionRecorder recorder(spill, countingObserver(&resets), 1024);
    recorder.start();
    for (int64_t t = 1; t <= 100; ++t) recorder.addReport({t * 1'000'000});
    ASSERT_TRUE(recorder.cut().has_value());
    const std::string first = spill.pathPrefix + "0.spill";
    ASSERT_EQ(access(first.c_str(), F_OK), 0) << first;
    recorder.stop();
    EXPECT_NE(access(first.c_str(), F_OK), 0) << first;
}

// The writer feeds the motion's rules: a dropout between two fast reports is published once, the
// longest of a drain; the reports before a motion restart are not the rules'.
TEST(SessionRecorder, TheWriterPublishesTheMotionsLastSecondAndItsDropouts) {
    int resets = 0;
    SessionRecorder recorder(settings("motion"), countingObserver(&resets), 1 << 12, fixedClock);
    recorder.start();
    const ReportMotion fast{7, 3, true};
    int64_t t = kClockNs - 500'000'000;
    for (int i = 0; i < 100; ++i) recorder.addReport({t += 1'000'000, fast});
    recorder.addReport({t += 60'000'000, fast});
    recorder.addReport({t += 90'000'000, fast});
    for (int i = 0; i < 100; ++i) recorder.addReport({t += 1'000'000, fast});
    ASSERT_TRUE(recorder.cut().has_value());
    SessionLive live = recorder.live();
    EXPECT_EQ(live.dropouts, 1u);
    EXPECT_EQ(live.newestDropoutNs, 90'000'000);
    EXPECT_EQ(live.motionLastSecond.moving, 202);  // all within the second before the clock
    ASSERT_TRUE(recorder.cut().has_value());
    EXPECT_EQ(recorder.live().dropouts, 1u) << "told once";

    // Delivery switched off and on again: the gap across it is no dropout.
    recorder.restartMotion(t + 500'000'000);
    recorder.addReport({t + 500'000'000, fast});
    ASSERT_TRUE(recorder.cut().has_value());
    live = recorder.live();
    EXPECT_EQ(live.dropouts, 1u);
    EXPECT_EQ(live.motionLastSecond.reports, 1);
}

// The writer stalled past the ring's room: what is left does not follow on, so it gives no
// dropout; the reports after the stall count again.
TEST(SessionRecorder, AnOverflowedRingStartsTheMotionAfresh) {
    int resets = 0;
    SessionRecorder recorder(settings("motion-lost"), countingObserver(&resets), 64, fixedClock);
    const ReportMotion fast{7, 3, true};
    int64_t t = kClockNs - 900'000'000;
    // Not started: a dropout, then more reports than the ring holds.
    recorder.addReport({t, fast});
    recorder.addReport({t += 300'000'000, fast});
    for (int i = 0; i < 100; ++i) recorder.addReport({t += 125'000, fast});
    recorder.start();
    ASSERT_TRUE(recorder.cut().has_value());
    SessionLive live = recorder.live();
    EXPECT_EQ(live.dropouts, 0u);
    EXPECT_EQ(live.motionLastSecond.reports, 0);
    for (int i = 0; i < 50; ++i) recorder.addReport({t += 1'000'000, fast});
    ASSERT_TRUE(recorder.cut().has_value());
    live = recorder.live();
    EXPECT_EQ(live.motionLastSecond.reports, 50);
    EXPECT_EQ(live.dropouts, 0u);
}

#if !defined(_WIN32)
// A disk that fills mid-test: the spill's second segment is the system's always-full device, so
// its first write fails as a full disk's does. The stop's moment is the first report the files
// do not hold; the test goes on (the live counts take every report); a new session records again.
// Native only: Windows has no such device (tests/e2e/test_recording_stop.py fills a real disk).
TEST(SessionRecorderConcurrency, ARecordingThatStopsSaysWhenAndWhyAndANewSessionRecordsAgain) {
    if (access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full";
    const SpillSettings spill = settings("full-disk");
    const std::string second = spill.pathPrefix + "1.spill";
    std::remove(second.c_str());
    ASSERT_EQ(symlink("/dev/full", second.c_str()), 0);
    int resets = 0;
    SessionRecorder recorder(spill, countingObserver(&resets), 1 << 15);
    std::vector<int64_t> sent;
    for (int64_t t = 1; t <= 3000; ++t) {
        sent.push_back(t * 125'000);
        recorder.addReport({sent.back()});
    }
    EXPECT_FALSE(recorder.live().stop.has_value());
    recorder.start();
    std::optional<SessionCut> cut = recorder.cut();
    ASSERT_TRUE(cut.has_value());

    const std::vector<int64_t> kept = readCut(*cut);
    ASSERT_GT(kept.size(), 0u);           // the first segment's reports
    ASSERT_LT(kept.size(), sent.size());  // not the rest
    EXPECT_EQ(kept, std::vector<int64_t>(sent.begin(), sent.begin() + static_cast<std::ptrdiff_t>(kept.size())));
    EXPECT_NE(cut->problem, "");
    EXPECT_EQ(cut->stoppedAtNs, sent[kept.size()]);
    const std::optional<RecordingStop> stop = recorder.live().stop;
    ASSERT_TRUE(stop.has_value());
    EXPECT_EQ(stop->atNs, sent[kept.size()]);
    EXPECT_EQ(stop->reason, cut->problem);
    EXPECT_EQ(recorder.live().reports, 3000);

    // Later reports of the session are not kept, and the stop stays where it was.
    recorder.addReport({sent.back() + 125'000});
    cut = recorder.cut();
    EXPECT_EQ(readCut(*cut).size(), kept.size());
    EXPECT_EQ(recorder.live().stop->atNs, sent[kept.size()]);
    EXPECT_EQ(recorder.live().reports, 3001);

    // A new session: its segments are plain files again.
    recorder.newSession(1'000'000'000);
    recorder.addReport({1'000'000'000});
    recorder.addReport({1'000'125'000});
    cut = recorder.cut();
    EXPECT_EQ(readCut(*cut), (std::vector<int64_t>{1'000'000'000, 1'000'125'000}));
    EXPECT_EQ(cut->problem, "");
    EXPECT_FALSE(recorder.live().stop.has_value());
    recorder.stop();
    std::remove(second.c_str());
}
#endif

}  // namespace
