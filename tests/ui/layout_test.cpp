// Geometry of the dashboard: header, notice panel, card grid and bottom bar.
#include <gtest/gtest.h>

#include "ui/dashboard_layout.h"
#include "ui/history_chart.h"
#include "ui/interval_histogram.h"

namespace {

// The checks are EXPECT, not ASSERT, so a wrong rectangle reports each bad coordinate in one run.
// A failure is located in this helper, not at the caller, so the text in what is needed to tell
// which card was wrong.
void expectRect(const CardRect& r, float x, float y, float w, float h, const char* what) {
    EXPECT_FLOAT_EQ(r.pos.x, x) << what;
    EXPECT_FLOAT_EQ(r.pos.y, y) << what;
    EXPECT_FLOAT_EQ(r.size.x, w) << what;
    EXPECT_FLOAT_EQ(r.size.y, h) << what;
}

TEST(GridLayout, FullWindowColumnsEndTogether) {
    // 1280 × 800 window at (0, 0), content starting below the header at 66.
    const DashboardGrid g = layoutGrid(ImVec2(0, 0), ImVec2(1280, 800), 66.0f, 1.0f);
    ASSERT_TRUE(g.visible);
    // The left column is 1280 - 20 - 16 - 340 - 20 = 884 wide. Three statistics cards with two 12
    // px gaps share it, so each gets 860 / 3, about 286.67.
    const float sw = (884.0f - 24.0f) / 3.0f;
    expectRect(g.currentRate, 20, 66, 884, 168, "current rate");
    // The top is 66 + 168 + 16 = 250. The height is what the fixed parts of the column leave over:
    // 650 - 168 - 104 - 2 * 16 = 346.
    expectRect(g.history, 20, 250, 884, 346, "history");
    expectRect(g.statistics[0], 20, 612, sw, 104, "maximum");
    expectRect(g.statistics[1], 20 + sw + 12, 612, sw, 104, "minimum");
    expectRect(g.statistics[2], 20 + 2 * (sw + 12), 612, sw, 104, "average");
    expectRect(g.achievement, 920, 66, 340, 196, "achievement");
    // The distribution is the stretching card of the right column: 650 - 196 - 168 - 2 * 16 = 254.
    expectRect(g.distribution, 920, 278, 340, 254, "distribution");
    expectRect(g.quality, 920, 548, 340, 168, "quality");
    // Both columns end at t + AH = 66 + 650, and the right column ends 20 px from the edge.
    EXPECT_FLOAT_EQ(g.statistics[0].pos.y + g.statistics[0].size.y, 716.0f);
    EXPECT_FLOAT_EQ(g.quality.pos.y + g.quality.size.y, 716.0f);
    EXPECT_FLOAT_EQ(g.statistics[2].pos.x + g.statistics[2].size.x, 904.0f);
    EXPECT_FLOAT_EQ(g.achievement.pos.x + 340.0f, 1260.0f);
}

TEST(GridLayout, FollowsTheWindowPosition) {
    // The content top is an absolute coordinate that already contains the window's y of 50, so the
    // layout must not add the window position to it a second time.
    const DashboardGrid g = layoutGrid(ImVec2(100, 50), ImVec2(1280, 800), 50.0f + 66.0f + 54.0f, 1.0f);
    ASSERT_TRUE(g.visible);
    // A notice of 40 px (+14) below the header: AH = 800 - 120 - 84 = 596.
    expectRect(g.currentRate, 120, 170, 884, 168, "current rate");
    // With 596 available the history shrinks to 596 - 304 = 292 and the distribution to 596 - 396
    // = 200, while the other cards keep their heights.
    expectRect(g.history, 120, 354, 884, 292, "history");
    expectRect(g.achievement, 1020, 170, 340, 196, "achievement");
    expectRect(g.distribution, 1020, 382, 340, 200, "distribution");
    expectRect(g.quality, 1020, 598, 340, 168, "quality");
}

TEST(GridLayout, MinimumSizesLetTheColumnsRunLonger) {
    // AH = 121: just enough for a grid; the history and distribution take their minimum heights.
    const float top = 66.0f;
    const DashboardGrid g = layoutGrid(ImVec2(0, 0), ImVec2(1000, top + 121.0f + 84.0f), top, 1.0f);
    ASSERT_TRUE(g.visible);
    // Subtracting the fixed parts would give 121 - 304, a negative height, so the lower bound of
    // 120 applies.
    EXPECT_FLOAT_EQ(g.history.size.y, 120.0f);
    EXPECT_FLOAT_EQ(g.statistics[0].pos.y, top + 200.0f + 120.0f);
    EXPECT_FLOAT_EQ(g.distribution.size.y, 110.0f);
    EXPECT_FLOAT_EQ(g.quality.pos.y, top + 228.0f + 110.0f);
    // The quality card ends at top + 228 + 110 + 168, far beyond the 121 px available. The minimum
    // heights win over the fit, and visibility does not promise that the columns end above the
    // bottom bar.
    EXPECT_GT(g.quality.pos.y + g.quality.size.y, top + 121.0f);
    // At the point where the minimum stops applying: AH - 304 = 120 and AH - 396 = 110.
    const DashboardGrid h = layoutGrid(ImVec2(0, 0), ImVec2(1000, top + 506.0f + 84.0f), top, 1.0f);
    // The two columns reach their minimum at different heights: at AH = 506 the distribution is
    // just at 110 while the history still has 506 - 304 = 202.
    EXPECT_FLOAT_EQ(h.history.size.y, 202.0f);
    EXPECT_FLOAT_EQ(h.distribution.size.y, 110.0f);
    // AH = 424 is the same limit for the history: 424 - 304 = 120.
    const DashboardGrid k = layoutGrid(ImVec2(0, 0), ImVec2(1000, top + 424.0f + 84.0f), top, 1.0f);
    EXPECT_FLOAT_EQ(k.history.size.y, 120.0f);
}

TEST(GridLayout, NoGridWhenTooNarrowOrTooLow) {
    struct Case {
        float width, height, top;
        bool visible;
    };
    // LW is the window width less 396 and AH is the height less the content top and 84. Both
    // limits are exclusive, so each is tried exactly at the limit and one pixel above it.
    const Case cases[] = {
        {716.0f, 800.0f, 66.0f, false},                   // LW = 320
        {717.0f, 800.0f, 66.0f, true},                    // LW = 321
        {1280.0f, 66.0f + 120.0f + 84.0f, 66.0f, false},  // AH = 120
        {1280.0f, 66.0f + 121.0f + 84.0f, 66.0f, true},   // AH = 121
        {1280.0f, 400.0f, 200.0f, false},                 // a tall notice leaves AH = 116
        {300.0f, 200.0f, 66.0f, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(layoutGrid(ImVec2(0, 0), ImVec2(c.width, c.height), c.top, 1.0f).visible, c.visible)
            << c.width << " x " << c.height << " from " << c.top;
    }
}

TEST(NoticeLayout, HeightsAndPlacement) {
    // With no detail line the panel is the title plus 36 px across, and the title starts 18 px in
    // and 9 px down. The passed detail size is zero and adds nothing.
    const NoticeLayout titleOnly = layoutNotice(ImVec2(0, 0), 66.0f, ImVec2(100.0f, 16.0f), false, ImVec2(0, 0), 1.0f);
    EXPECT_FLOAT_EQ(titleOnly.pos.x, 20.0f);
    EXPECT_FLOAT_EQ(titleOnly.pos.y, 66.0f);
    EXPECT_FLOAT_EQ(titleOnly.size.x, 136.0f);
    EXPECT_FLOAT_EQ(titleOnly.size.y, 40.0f);  // 24 px taller than the title line
    EXPECT_FLOAT_EQ(titleOnly.title.x, 38.0f);
    EXPECT_FLOAT_EQ(titleOnly.title.y, 75.0f);
    EXPECT_FLOAT_EQ(titleOnly.nextTop, 66.0f + 40.0f + 14.0f);

    // The window's x of 10 shifts the panel, while 71 already includes the window's y of 5, as
    // with the grid's content top.
    const NoticeLayout withDetail =
        layoutNotice(ImVec2(10, 5), 71.0f, ImVec2(100.0f, 16.0f), true, ImVec2(240.0f, 17.0f), 1.0f);
    EXPECT_FLOAT_EQ(withDetail.size.x, 276.0f);  // the wider line + 36
    EXPECT_FLOAT_EQ(withDetail.size.y, 16.0f + 17.0f + 26.0f);
    EXPECT_FLOAT_EQ(withDetail.detail.x, 48.0f);
    EXPECT_FLOAT_EQ(withDetail.detail.y, 71.0f + 16.0f + 11.0f);
    EXPECT_FLOAT_EQ(withDetail.nextTop, 71.0f + 59.0f + 14.0f);

    // A detail narrower than the title: the title sets the width.
    EXPECT_FLOAT_EQ(layoutNotice(ImVec2(0, 0), 66.0f, ImVec2(300.0f, 16.0f), true, ImVec2(50.0f, 16.0f), 1.0f).size.x,
                    336.0f);
}

// The texts are measured by the caller, so this runs without fonts or an ImGui frame. The version
// follows the title at 20 + 80 + 10 = 110, the link is centred at (1280 - 160) / 2 = 560, and the
// selector ends 20 px from the right edge: 1280 - 20 - 300 = 960.
TEST(HeaderLayout, PositionsFromTheMeasuredTexts) {
    const HeaderLayout h =
        layoutHeader(ImVec2(0, 0), ImVec2(1280, 800), 80.0f, 40.0f, 160.0f, kDeviceSelectorWidth, 1.0f);
    EXPECT_FLOAT_EQ(h.title.x, 20.0f);
    EXPECT_FLOAT_EQ(h.title.y, 24.0f);
    EXPECT_FLOAT_EQ(h.version.x, 110.0f);
    EXPECT_FLOAT_EQ(h.version.y, 26.0f);
    EXPECT_FLOAT_EQ(h.statusCentre.x, 176.0f);  // B = 80 + 40 + 52
    EXPECT_FLOAT_EQ(h.statusCentre.y, 34.0f);
    EXPECT_FLOAT_EQ(h.statusText.x, 188.0f);
    EXPECT_FLOAT_EQ(h.statusText.y, 26.0f);
    EXPECT_FLOAT_EQ(h.link.x, 560.0f);
    EXPECT_FLOAT_EQ(h.link.y, 24.0f);
    EXPECT_FLOAT_EQ(h.deviceSelector.x, 960.0f);
    EXPECT_FLOAT_EQ(h.deviceSelector.y, 20.0f);
    EXPECT_FLOAT_EQ(h.deviceSelectorWidth, 300.0f);
    EXPECT_FLOAT_EQ(h.contentTop, 66.0f);
}

TEST(BottomBarLayout, CentredButtonsAndRightAlignedSelector) {
    const BottomBarLayout b = layoutBottomBar(ImVec2(0, 0), ImVec2(1280, 800), kTargetSelectorWidth, 1.0f);
    // Three 130 px buttons and two 12 px gaps take 414 px, so the first starts at (1280 - 414) / 2
    // = 433 and the next ones follow every 142 px.
    const float xs[3] = {433.0f, 575.0f, 717.0f};
    for (int k = 0; k < 3; ++k) {
        EXPECT_FLOAT_EQ(b.buttons[k].x, xs[k]);
        EXPECT_FLOAT_EQ(b.buttons[k].y, 742.0f);
    }
    EXPECT_FLOAT_EQ(b.buttonSize.x, 130.0f);
    EXPECT_FLOAT_EQ(b.buttonSize.y, 36.0f);
    EXPECT_FLOAT_EQ(b.targetSelector.x, 1110.0f);
    EXPECT_FLOAT_EQ(b.targetSelector.y, 744.0f);
    EXPECT_FLOAT_EQ(b.targetSelectorWidth, 150.0f);
    EXPECT_FLOAT_EQ(b.hint.x, 20.0f);
    EXPECT_FLOAT_EQ(b.hint.y, 752.0f);
}

TEST(CardPlots, HistoryAndDistributionPlotRectangles) {
    // The insets are 52 left, 38 top, 14 right and 26 bottom: 20 + 52 = 72 and 250 + 346 - 26 =
    // 570.
    const PlotRect p = historyPlotRect({ImVec2(20, 250), ImVec2(884, 346)}, 1.0f);
    EXPECT_FLOAT_EQ(p.min.x, 72.0f);
    EXPECT_FLOAT_EQ(p.min.y, 288.0f);
    EXPECT_FLOAT_EQ(p.max.x, 890.0f);
    EXPECT_FLOAT_EQ(p.max.y, 570.0f);
    const CardRect d{ImVec2(920, 278), ImVec2(340, 254)};
    // Here the insets are 12 px on both sides, 40 above and 30 below, so the plot ends at 278 +
    // 254 - 30 = 502.
    EXPECT_FLOAT_EQ(distributionPlotMin(d, 1.0f).x, 932.0f);
    EXPECT_FLOAT_EQ(distributionPlotMin(d, 1.0f).y, 318.0f);
    EXPECT_FLOAT_EQ(distributionPlotMax(d, 1.0f).x, 1248.0f);
    EXPECT_FLOAT_EQ(distributionPlotMax(d, 1.0f).y, 502.0f);
}

}  // namespace
