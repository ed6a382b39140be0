#include "app/motion_notice.h"
#include "app/motion_watch.h"

#include <gtest/gtest.h>

#include <string>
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

RecordedReport at(int64_t timeNs, ReportMotion motion) {
    RecordedReport report;
    report.timeNs = timeNs;
    report.motion = motion;
    return report;
}

TEST(MotionWatch, ReadingDropoutsAndRestart) {
    const ReportMotion fast{7, 3, true};
    const ReportMotion slow{-1, 0, true};
    MotionWatch watch;
    int64_t t = 10'000 * kMsNs;
    for (int i = 0; i < 500; ++i) EXPECT_EQ(watch.addReport(at(t += 2 * kMsNs, slow)), 0);  // 500 Hz of one count
    watch.advanceTo(t);
    EXPECT_TRUE(motionLimited(watch.lastSecond(), 500, 1000));
    EXPECT_EQ(watch.lastSecond().moving, watch.lastSecond().oneCount);
    EXPECT_GE(watch.lastSecond().moving, 500 - MotionLimit::kSlotNs / (2 * kMsNs));  // the oldest slot in part
    EXPECT_FALSE(motionLimited(watch.lastSecond(), 950, 1000));                      // within 90 % of the target

    // Each report tells the gap it closes when that is a dropout.
    EXPECT_EQ(watch.addReport(at(t += kMsNs, fast)), 0);
    EXPECT_EQ(watch.addReport(at(t += 80 * kMsNs, fast)), 80 * kMsNs);
    EXPECT_EQ(watch.addReport(at(t += 300 * kMsNs, fast)), 300 * kMsNs);
    EXPECT_EQ(watch.addReport(at(t += kMsNs, fast)), 0);
    watch.advanceTo(t);
    EXPECT_EQ(watch.lastSecond().moving - watch.lastSecond().oneCount, 4);  // the fast ones

    // A second later the slow reports are gone.
    watch.advanceTo(t + 1'100 * kMsNs);
    EXPECT_EQ(watch.lastSecond().reports, 0);

    // Paused while the hand moved fast, continued while it still does: no dropout.
    watch.restart();
    EXPECT_EQ(watch.addReport(at(t += 2'000 * kMsNs, fast)), 0);
}

}  // namespace
