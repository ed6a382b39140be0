// The window's size and rectangle at a display scale.
#include <gtest/gtest.h>

#include "app/display_scale.h"

namespace {

TEST(DisplayScale, RestoredSizeTruncatesTheProducts) {
    // The 1.0 row is the base size; the other rows are multiples of it, so 1.75 gives 1180 * 1.75
    // = 2065 by 820 * 1.75 = 1435.
    const struct {
        float scale;
        int width, height;
    } cases[] = {{1.0f, 1180, 820},   {1.25f, 1475, 1025}, {1.5f, 1770, 1230},
                 {1.75f, 2065, 1435}, {2.0f, 2360, 1640},  {1.1f, 1298, 902}};  // 1298.0001 and 902.00006 in float
    for (const auto& c : cases) {
        const WindowSize size = restoredWindowSize(c.scale);
        EXPECT_EQ(size.width, c.width) << c.scale;
        EXPECT_EQ(size.height, c.height) << c.scale;
    }
}

TEST(DisplayScale, DpiValues) {
    // 96 DPI is scale 1, so 120 / 96 = 1.25 and 144 / 96 = 1.5.
    EXPECT_FLOAT_EQ(scaleOfDpi(96), 1.0f);
    EXPECT_FLOAT_EQ(scaleOfDpi(120), 1.25f);
    EXPECT_FLOAT_EQ(scaleOfDpi(144), 1.5f);
    EXPECT_FLOAT_EQ(scaleOfDpi(192), 2.0f);
}

TEST(DisplayScale, RescaledRectKeepsTheCornerAndTheProportion) {
    const ScreenRect window{100, 50, 1300, 850};  // 1200 x 800
    // The size grows by new scale over old, 2.0 / 1.5 = 4/3, so 1200 becomes 1600.
    const ScreenRect bigger = rescaledRect(window, 1.5f, 2.0f);
    EXPECT_EQ(bigger.left, 100);
    EXPECT_EQ(bigger.top, 50);
    EXPECT_EQ(bigger.right - bigger.left, 1600);
    EXPECT_EQ(bigger.bottom - bigger.top, 1067);  // 1066.67, rounded
    // Going back multiplies by 3/4: 1067 gives 800.25, which rounds to 800, so the earlier
    // rounding leaves no drift.
    const ScreenRect back = rescaledRect(bigger, 2.0f, 1.5f);
    EXPECT_EQ(back.right - back.left, 1200);
    EXPECT_EQ(back.bottom - back.top, 800);
    // Equal scales give a ratio of 1, so the far edges must not move.
    const ScreenRect same = rescaledRect(window, 1.25f, 1.25f);
    EXPECT_EQ(same.right, 1300);
    EXPECT_EQ(same.bottom, 850);
}

}  // namespace
