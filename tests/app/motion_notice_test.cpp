#include "app/motion_notice.h"
#include "app/motion_watch.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <thread>
#include <vector>

namespace {

const std::string kLimitedTitle = "移动太慢，读数受限";
const std::string kLimitedDetail = "高回报率需要更快的移动：请快速画圈移动鼠标，或提高 DPI。";

constexpr int64_t kMsNs = 1'000'000;

struct Frame {
    double now;
    bool limited;
    int64_t dropoutNs;
    std::string limitedTitle;  // expected
    std::string dropoutTitle;  // expected
};

TEST(MotionNotices, LimitedStaysForItsHoldAndDropoutsForTheirTime) {
    const std::vector<Frame> frames = {
        {0.0, false, 0, "", ""},
        {0.5, true, 0, kLimitedTitle, ""},
        {1.0, false, 0, kLimitedTitle, ""},  // the hold starts
        {2.9, false, 0, kLimitedTitle, ""},
        {3.0, false, 0, "", ""},  // 2 s without the condition
        {3.5, true, 0, kLimitedTitle, ""},
        {4.0, false, 0, kLimitedTitle, ""},
        {5.0, true, 0, kLimitedTitle, ""},  // back before the hold ran out: it starts again
        {6.0, false, 0, kLimitedTitle, ""},
        {7.9, false, 0, kLimitedTitle, ""},
        {8.0, false, 0, "", ""},
        {10.0, false, 123'400'000, "", "信号中断 123 毫秒"},
        {14.9, false, 0, "", "信号中断 123 毫秒"},
        {15.0, false, 0, "", ""},
        {16.0, false, 50'500'000, "", "信号中断 51 毫秒"},
        {18.0, false, 612 * kMsNs, "", "信号中断 612 毫秒"},  // the newest, for its own time
        {22.9, false, 0, "", "信号中断 612 毫秒"},
        {23.0, true, 0, kLimitedTitle, ""},
    };
    MotionNoticeState state;
    for (const Frame& f : frames) {
        SCOPED_TRACE(f.now);
        const MotionNotices notices = stepMotionNotices(state, f.now, f.limited, f.dropoutNs);
        EXPECT_EQ(notices.limited.title, f.limitedTitle);
        EXPECT_EQ(notices.limited.detail, f.limitedTitle.empty() ? "" : kLimitedDetail);
        EXPECT_EQ(notices.dropout.title, f.dropoutTitle);
        EXPECT_EQ(notices.dropout.detail, "");
    }
}

TEST(MotionWatch, ReadingDropoutsAndRestart) {
    const ReportMotion fast{7, 3, true};
    const ReportMotion slow{-1, 0, true};
    MotionWatch watch;
    int64_t t = 10'000 * kMsNs;
    for (int i = 0; i < 500; ++i) watch.addReport(t += 2 * kMsNs, slow);  // 500 Hz of one count
    MotionWatch::Frame frame = watch.take(t);
    EXPECT_TRUE(motionLimited(frame.lastSecond, 500, 1000));
    EXPECT_EQ(frame.lastSecond.moving, frame.lastSecond.oneCount);
    EXPECT_GE(frame.lastSecond.moving, 500 - MotionLimit::kSlotNs / (2 * kMsNs));  // the oldest slot in part
    EXPECT_EQ(frame.dropoutNs, 0);
    EXPECT_FALSE(motionLimited(watch.take(t).lastSecond, 950, 1000));  // within 90 % of the target

    // Two dropouts before the main thread asks: the longer one is taken, once.
    watch.addReport(t += kMsNs, fast);
    watch.addReport(t += 80 * kMsNs, fast);
    watch.addReport(t += 300 * kMsNs, fast);
    watch.addReport(t += kMsNs, fast);
    frame = watch.take(t);
    EXPECT_EQ(frame.dropoutNs, 300 * kMsNs);
    EXPECT_EQ(frame.lastSecond.moving - frame.lastSecond.oneCount, 4);  // the fast ones
    EXPECT_EQ(watch.take(t).dropoutNs, 0);

    // A second later the slow reports are gone.
    EXPECT_EQ(watch.take(t + 1'100 * kMsNs).lastSecond.reports, 0);

    // Paused while the hand moved fast, continued while it still does: no dropout.
    watch.restart();
    watch.addReport(t += 2'000 * kMsNs, fast);
    EXPECT_EQ(watch.take(t).dropoutNs, 0);
}

// The main thread stalled past the ring's room: what is left does not follow on, so it gives no
// dropout; the reports after the stall count again.
TEST(MotionWatch, AnOverflowedRingStartsTheMotionAfresh) {
    const ReportMotion fast{7, 3, true};
    MotionWatch watch;
    int64_t t = 10'000 * kMsNs;
    watch.addReport(t, fast);
    watch.addReport(t += 300 * kMsNs, fast);  // a dropout, then more reports than the ring holds
    for (std::size_t i = 0; i < MotionWatch::kRingReports; ++i) watch.addReport(t += kMsNs / 8, fast);
    MotionWatch::Frame frame = watch.take(t);
    EXPECT_EQ(frame.dropoutNs, 0);
    EXPECT_EQ(frame.lastSecond.reports, 0);
    for (int i = 0; i < 100; ++i) watch.addReport(t += kMsNs, fast);
    frame = watch.take(t);
    EXPECT_EQ(frame.lastSecond.reports, 100);
    EXPECT_EQ(frame.dropoutNs, 0);
}

TEST(MotionWatchConcurrency, FedOnOneThreadAskedOnAnother) {
    MotionWatch watch;
    constexpr int kReports = 20000;
    std::thread worker([&] {
        for (int i = 0; i < kReports; ++i) watch.addReport(i * 125'000LL, ReportMotion{1, 0, true});
    });
    int64_t seen = 0;
    for (int i = 0; i < 200; ++i) seen = std::max(seen, watch.take(0).lastSecond.reports);
    worker.join();
    const MotionWatch::Frame last = watch.take(kReports * 125'000LL);
    EXPECT_EQ(last.lastSecond.reports, last.lastSecond.oneCount);
    EXPECT_GT(last.lastSecond.reports, 7000);
    EXPECT_LE(seen, 8000);
}

}  // namespace
