#include "app/background_notice.h"

#include <gtest/gtest.h>

namespace {

using Kind = BackgroundNoticeKind;

struct Frame {
    double now;
    bool coalesced;
    bool clearFigures;  // a reset or a new test before this frame
    Kind expected;
};

void play(const std::vector<Frame>& frames) {
    BackgroundNoticeState state;
    for (const Frame& f : frames) {
        SCOPED_TRACE(f.now);
        if (f.clearFigures) clearBackgroundFigures(state);
        EXPECT_EQ(stepBackgroundNotice(state, f.now, f.coalesced), f.expected);
    }
}

TEST(BackgroundNotice, NeverInTheBackgroundShowsNothing) {
    play({{0.0, false, false, Kind::None}, {5.0, false, false, Kind::None}, {9.0, false, true, Kind::None}});
}

TEST(BackgroundNotice, StaysThreeSecondsAfterTheForegroundReturns) {
    play({
        {0.0, true, false, Kind::InBackground},
        {0.5, false, false, Kind::InBackground},  // foreground again from here
        {3.49, false, false, Kind::InBackground},
        {3.5, false, false, Kind::FiguresIncluded},  // the hold has passed
        {60.0, false, false, Kind::FiguresIncluded},
        {61.0, false, true, Kind::None},  // R
    });
}

TEST(BackgroundNotice, ABriefReturnToTheBackgroundRestartsTheHold) {
    play({
        {0.0, true, false, Kind::InBackground},
        {1.0, false, false, Kind::InBackground},
        {3.0, true, false, Kind::InBackground},
        {3.1, false, false, Kind::InBackground},
        {6.0, false, false, Kind::InBackground},  // 2.9 s after the second return
        {6.2, false, false, Kind::FiguresIncluded},
    });
}

TEST(BackgroundNotice, AResetDuringTheHoldLeavesNoReminder) {
    play({
        {0.0, true, false, Kind::InBackground},
        {1.0, false, false, Kind::InBackground},
        {2.0, false, true, Kind::InBackground},  // still in its hold
        {4.5, false, false, Kind::None},         // the figures hold nothing from the background
    });
}

TEST(BackgroundNotice, AResetWhileStillInTheBackgroundKeepsTheReminder) {
    play({
        {0.0, true, false, Kind::InBackground},
        {1.0, true, true, Kind::InBackground},  // new readings keep coming in the background
        {1.5, false, false, Kind::InBackground},
        {4.5, false, false, Kind::FiguresIncluded},
    });
}

}  // namespace
