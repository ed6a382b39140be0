// What the dashboard adds for the recorded session: the live verdict's row in the signal-quality
// card, the save link in the header and the link in the notice.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

#include <imgui_internal.h>

#include "tests/ui/gui_harness.h"
#include "ui/control_bar.h"
#include "ui/dashboard_header.h"
#include "ui/dashboard_layout.h"
#include "ui/font_scope.h"
#include "ui/palette.h"
#include "ui/signal_quality.h"
#include "ui/theme_fonts.h"

namespace {

using namespace palette;

// Marks the verdict as known, so the cases built here differ from a default LiveVerdict even when
// all counts are zero. The order of the arguments is reports, missed, late; the last two have the
// same type and are easy to swap.
LiveVerdict verdict(int64_t reports, int64_t missed, int64_t late) {
    LiveVerdict v;
    v.known = true;
    v.reports = reports;
    v.missedReports = missed;
    v.lateReports = late;
    return v;
}

TEST(VerdictRow, CountsAndColoursAtTheirThresholds) {
    struct Case {
        LiveVerdict verdict;
        const char* text;
        ImU32 colour;
    };
    // Both limits are exclusive shares of the reports: 100 of 100000 missed is still normal and
    // 101 is not. A known verdict with zero reports shows dashes, as there is nothing to divide
    // by. The last case has more reports than 32 signed bits can hold and lies one report above
    // its limit of 3600000.
    const Case cases[] = {
        {LiveVerdict(), "--", TextMuted},
        {verdict(0, 0, 0), "--", TextMuted},
        {verdict(100000, 0, 0), "0 / 0", TextPrimary},
        {verdict(100000, 100, 0), "100 / 0", TextPrimary},  // 0.1 % exactly
        {verdict(100000, 101, 0), "101 / 0", Bad},
        {verdict(100000, 0, 5000), "0 / 5000", TextPrimary},  // 5 % exactly
        {verdict(100000, 0, 5001), "0 / 5001", Warn},
        {verdict(100000, 101, 5001), "101 / 5001", Bad},  // missing reports are the worse news
        {verdict(3'600'000'000, 3'600'001, 0), "3600001 / 0", Bad},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const QualityRow row = verdictRow(c.verdict);
        EXPECT_STREQ(row.label, "漏报 / 迟到");
        EXPECT_EQ(row.value, c.text);
        EXPECT_EQ(row.colour, c.colour);
    }
}

// The comparisons are strict, so rectangles that merely touch do not intersect. The save link may
// therefore end exactly where the content begins.
bool intersects(const CardRect& a, const CardRect& b) {
    return a.pos.x < b.pos.x + b.size.x && b.pos.x < a.pos.x + a.size.x && a.pos.y < b.pos.y + b.size.y &&
           b.pos.y < a.pos.y + a.size.y;
}

TEST(SessionControls, TheSaveLinkOverlapsNothingAtAnyWindowSizeAndScale) {
    // These sizes are unscaled and get multiplied by the scale below. 716 and 717 are the widths
    // on either side of the point where the card grid appears at scale 1.
    const float widths[] = {136.0f, 300.0f, 420.0f, 716.0f, 717.0f, 1024.0f, 1280.0f, 1920.0f, 3840.0f};
    const float heights[] = {130.0f, 500.0f, 800.0f, 2160.0f};
    const float scales[] = {1.0f, 1.25f, 1.5f, 1.75f, 2.0f};
    for (const float scale : scales) {
        // The scale is fixed when the harness is built, so each scale gets its own. The window
        // sizes need no new harness, because the measuring functions take the size as an argument
        // instead of reading the display size.
        GuiHarness gui(ImVec2(1280.0f, 800.0f), true, scale);
        SKIP_OR_FAIL_WITHOUT_TEST_FONTS(gui.fontsLoaded());
        DashboardView view;
        MouseDevice mouse;
        // A long name is used so that the device selector's area is checked with a label that
        // could press on its width.
        mouse.product = "A mouse with a rather long product name";
        mouse.transport = "USB";
        view.devices.push_back(mouse);
        gui.frame(view);  // a frame is current: the texts can be measured
        for (const float w : widths) {
            for (const float h : heights) {
                SCOPED_TRACE(testing::Message() << w << " x " << h << " at " << scale);
                const ImVec2 size(w * scale, h * scale);
                const HeaderLayout header = measureHeader(ImVec2(0, 0), size, view.devices, scale);
                const CardRect save = saveLinkArea(header);
                ImVec2 titleSize, versionSize, makerSize, hintSize;
                {
                    // Each text is measured in a block of its own, so that one FontScope ends
                    // before the next begins. Fonts and sizes have to match those the header draws
                    // with, or the rectangles below would not describe what is on screen.
                    FontScope font(BodyFont, 21.0f);
                    titleSize = ImGui::CalcTextSize("Corvelle");
                }
                {
                    FontScope font(SmallFont, kSmallSizePx);
                    versionSize = ImGui::CalcTextSize("v1.0.1");
                    // The hint is taken to be as wide as the window, whatever its wording, which
                    // makes the check stricter than the drawn text requires.
                    hintSize = ImVec2(size.x, ImGui::GetFontSize());
                }
                {
                    FontScope font(BodyFont, 24.0f);
                    makerSize = ImGui::CalcTextSize("VANTIR STUDIO");
                }
                const BottomBarLayout bar = measureBottomBar(ImVec2(0, 0), size, scale);
                // The order matters: indices 0 to 4 are header parts, 5 is the content and 6 to 10
                // belong to the bottom bar. The loop below relies on 6 being the first bar part,
                // and failures name a part by its index only.
                const CardRect others[] = {
                    {header.title, titleSize},
                    {header.version, versionSize},
                    statusArea(header, scale),
                    {header.link, makerSize},
                    deviceSelectorArea(header),
                    // The content: a notice panel or the cards start at the header's end.
                    {ImVec2(0, header.contentTop), size},
                    {bar.buttons[0], bar.buttonSize},
                    {bar.buttons[1], bar.buttonSize},
                    {bar.buttons[2], bar.buttonSize},
                    targetSelectorArea(bar),
                    {bar.hint, hintSize},
                };
                // The link stays inside the header's band, under the title.
                EXPECT_GE(save.pos.y, header.title.y + titleSize.y);
                // Equality is allowed here: the link may use the band down to its last pixel.
                EXPECT_LE(save.pos.y + save.size.y, header.contentTop);
                for (std::size_t i = 0; i < std::size(others); ++i) {
                    // A window lower than the header and the bottom bar together has its bar
                    // over the header anyway.
                    if (h < 66.0f + 58.0f && i >= 6) continue;
                    EXPECT_FALSE(intersects(save, others[i])) << "part " << i;
                }
            }
        }
    }
}

TEST(SessionControls, PressingTheSaveLinkAsksForASave) {
    GuiHarness gui(ImVec2(1280, 800));
    SKIP_OR_FAIL_WITHOUT_TEST_FONTS(gui.fontsLoaded());
    DashboardView view;
    // In this state pause and reset are enabled, so a click that landed on the wrong control would
    // show up in the checks below.
    view.runState = Running;
    gui.frame(view);
    // Measuring needs a current frame with its fonts, which is why a frame is drawn first. The
    // click then aims at the middle of the measured area, so the test follows the layout when it
    // moves.
    const CardRect save = saveLinkArea(measureHeader(ImVec2(0, 0), gui.displaySize(), view.devices, 1.0f));
    const DashboardActions a =
        gui.click(view, ImVec2(save.pos.x + save.size.x / 2.0f, save.pos.y + save.size.y / 2.0f));
    EXPECT_TRUE(a.saveRequested);
    EXPECT_FALSE(a.startRequested || a.pauseRequested || a.resetRequested || a.noticeLinkPressed);
    EXPECT_FALSE(gui.frame(view).saveRequested);  // once per press
    // The words are drawn where the link is.
    const auto texts = findDrawnText(drawnGlyphs(), "保存会话");
    // Exactly one match also rules out the words being drawn a second time elsewhere in the
    // window.
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_EQ(texts[0].sizePx, kSmallSizePx);
}

TEST(SessionControls, TheNoticeLinkFollowsTheTitleAndReportsItsPress) {
    GuiHarness gui(ImVec2(1280, 800));
    SKIP_OR_FAIL_WITHOUT_TEST_FONTS(gui.fontsLoaded());
    DashboardView view;
    view.noticeTitle = "会话已保存";
    view.noticeDetail = "C:\\users\\me\\Documents\\Corvelle";
    view.noticeLink = "打开文件夹";
    gui.frame(view);
    // Positions are read from the glyphs that were really drawn, so this test needs no knowledge
    // of how the notice places its link.
    const auto glyphs = drawnGlyphs();
    const auto title = findDrawnText(glyphs, "会话已保存");
    const auto link = findDrawnText(glyphs, "打开文件夹");
    ASSERT_EQ(title.size(), 1u);
    ASSERT_EQ(link.size(), 1u);
    EXPECT_EQ(link[0].origin.y, title[0].origin.y);
    // The title has five full-width characters, each about one font size wide, so the link has to
    // begin beyond the title's end and not merely to the right of its start.
    EXPECT_GT(link[0].origin.x, title[0].origin.x + 5 * kBodySizePx);
    // The origin is the text's upper left corner; the offset moves the click from the edge into
    // the words.
    const DashboardActions a = gui.click(view, ImVec2(link[0].origin.x + 20.0f, link[0].origin.y + 8.0f));
    EXPECT_TRUE(a.noticeLinkPressed);
    EXPECT_FALSE(a.saveRequested);
}

TEST(SessionControls, HoveringTheVerdictRowExplainsIt) {
    GuiHarness gui(ImVec2(1280, 800));
    SKIP_OR_FAIL_WITHOUT_TEST_FONTS(gui.fontsLoaded());
    DashboardView view;
    view.runState = Running;
    // The missed share is 1200 / 60000 = 2%, so the row shows real counts instead of dashes.
    view.verdict = verdict(60000, 1200, 40);
    gui.frame(view);
    // No notice is set in this view, so the content starts directly at 66 and the grid can be
    // computed here exactly as the dashboard does.
    const DashboardGrid grid = layoutGrid(ImVec2(0, 0), gui.displaySize(), 66.0f, 1.0f);
    ASSERT_TRUE(grid.visible);
    // The row sits inside the card, below the four specified rows.
    const auto row = findDrawnText(drawnGlyphs(), "漏报 / 迟到");
    ASSERT_EQ(row.size(), 1u);
    // Rows are 26.5 px apart and start 40 px below the card's top, so the fifth is at 548 + 40 +
    // 106 = 694. The floor matters when the sum is fractional, as text is placed on whole pixels.
    EXPECT_EQ(row[0].origin.y, std::floor(grid.quality.pos.y + 40.0f + 26.5f * 4.0f));
    EXPECT_LT(row[0].origin.y + kSmallSizePx, grid.quality.pos.y + grid.quality.size.y);
    EXPECT_EQ(findDrawnText(drawnGlyphs(), "1200 / 40").size(), 1u);
    // Before the mouse moves, the tooltip must be absent; otherwise the check at the end would
    // prove nothing about hovering.
    EXPECT_TRUE(findDrawnText(drawnGlyphs(), "漏报：鼠标没有发出的报告。").empty());

    gui.moveMouse(ImVec2(grid.quality.pos.x + 100.0f, row[0].origin.y + 6.0f));
    gui.frame(view);
    gui.frame(view);  // a tooltip is measured hidden in its first frame
    // Wrapped over lines: every piece of the text is drawn, in order.
    std::string drawn;
    for (const DrawnGlyph& g : drawnGlyphs()) {
        // Size and colour narrow the glyphs to those that can belong to the tooltip. Other text
        // may share both, which is why the final check searches for the expected text inside the
        // collected one.
        if (g.sizePx != kBodySizePx || g.colour != ImGui::GetColorU32(ImGuiCol_Text)) continue;
        // A UTF-8 character takes at most four bytes, and the fifth holds the terminating zero.
        char utf8[5] = {};
        ImTextCharToUtf8(utf8, g.codepoint);
        drawn += utf8;
    }
    std::string expected;
    // Spaces are left out of the expected text, since they leave no visible glyph and may vanish
    // at a line wrap. Going byte by byte is fine with Chinese text, because a space byte never
    // occurs inside a multi-byte UTF-8 character.
    for (const char* p = kVerdictTooltip; *p != '\0'; ++p) {
        if (*p != ' ') expected += *p;
    }
    EXPECT_NE(drawn.find(expected), std::string::npos) << drawn;
}

}  // namespace
