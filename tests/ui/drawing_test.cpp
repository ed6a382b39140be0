// What a frame draws, read back from the rendered vertex buffers: texts with their font size,
// colour and position, and the colours of the shapes.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdio>
#include <memory>
#include <string>

#include "tests/ui/gui_harness.h"
#include "ui/dashboard_header.h"
#include "ui/dashboard_layout.h"
#include "ui/dashboard_state.h"
#include "ui/notice_panel.h"
#include "ui/palette.h"
#include "ui/theme_fonts.h"

namespace {

using namespace palette;

const ImVec2 Display(1280.0f, 800.0f);

// Width as ImGui::CalcTextSize gives it (rounded up to whole pixels).
float textWidth(ImFont* font, float sizePx, const char* text) {
    const float w = font->CalcTextSizeA(sizePx, FLT_MAX, 0.0f, text).x;
    return std::trunc(w + 0.99999f);
}

RateSnapshot runningAt1000() {
    RateSnapshot s;
    s.currentHz = 1000.0f;
    s.maxHz = 1012.0f;
    s.minHz = 987.0f;
    s.averageHz = 999.6f;
    s.statsValid = true;
    for (int i = 0; i < 600; ++i) s.history.push_back(995.0f + static_cast<float>(i % 10));
    for (int k = 0; k < 25; ++k) s.histogram.push_back(k == 10 ? 900 : 3 + k);
    s.binWidthUs = 100.0f;
    s.medianIntervalUs = 1000.0f;
    s.baseRateHz = 1000.0f;
    s.jitterUs = 20.0f;
    s.quality = 0.98f;
    s.abnormalCount = 4;
    s.abnormalRatio = 0.001f;
    return s;
}

class DashboardDrawing : public ::testing::Test {
protected:
    void SetUp() override {
        gui_.reset(new GuiHarness(Display));
        SKIP_OR_FAIL_WITHOUT_TEST_FONTS(gui_->fontsLoaded());
    }
    void TearDown() override { gui_.reset(); }

    // Two frames, so that every glyph is baked before the one that is read back.
    std::vector<DrawnGlyph> draw(const DashboardView& view) {
        gui_->frame(view);
        gui_->frame(view);
        return drawnGlyphs();
    }

    static std::vector<DrawnText> find(const std::vector<DrawnGlyph>& glyphs, const std::string& text, float sizePx,
                                       ImU32 colour) {
        std::vector<DrawnText> out;
        for (const DrawnText& t : findDrawnText(glyphs, text, true))
            if (t.sizePx == sizePx && t.colour == colour) out.push_back(t);
        return out;
    }

    static void expectTextAt(const std::vector<DrawnGlyph>& glyphs, const std::string& text, float sizePx, ImU32 colour,
                             float x, float y) {
        const auto found = find(glyphs, text, sizePx, colour);
        ASSERT_EQ(found.size(), 1u) << text;
        EXPECT_NEAR(found[0].origin.x, std::trunc(x), 0.01f) << text;
        EXPECT_NEAR(found[0].origin.y, std::trunc(y), 0.01f) << text;
    }

    std::unique_ptr<GuiHarness> gui_;
};

TEST_F(DashboardDrawing, IdleHeaderCardsAndBar) {
    DashboardView view;
    const auto g = draw(view);
    const float titleWidth = textWidth(BodyFont, 21.0f, "Corvelle");
    const float versionWidth = textWidth(SmallFont, 13.0f, "v1.0.1");
    expectTextAt(g, "Corvelle", 21.0f, TextPrimary, 20.0f, 24.0f);
    expectTextAt(g, "v1.0.1", 13.0f, TextMuted, titleWidth + 30.0f, 26.0f);
    expectTextAt(g, "未开始", 13.0f, TextMuted, titleWidth + versionWidth + 52.0f + 16.0f, 26.0f);
    EXPECT_EQ(findDrawnText(g, "VANTIR STUDIO").size(), 1u);
    EXPECT_EQ(find(g, "VANTIR STUDIO", 24.0f, ImGui::GetColorU32(ImGuiCol_TextLink)).size(), 1u);

    // Card titles at the card's corner + (14, 10).
    expectTextAt(g, "当前回报率", 13.0f, TextLabel, 34.0f, 76.0f);
    expectTextAt(g, "回报率历史（最近 30 秒）", 13.0f, TextLabel, 34.0f, 260.0f);
    expectTextAt(g, "达成率", 13.0f, TextLabel, 934.0f, 76.0f);
    expectTextAt(g, "报告间隔分布", 13.0f, TextLabel, 934.0f, 288.0f);
    expectTextAt(g, "信号质量", 13.0f, TextLabel, 934.0f, 558.0f);

    // No reports: the number 0 in the label colour, the gauge without figures, empty states.
    EXPECT_EQ(find(g, "0", 92.0f, TextLabel).size(), 1u);
    EXPECT_EQ(find(g, "--", 38.0f, TextMuted).size(), 1u);
    EXPECT_EQ(find(g, "点击「开始测试」后移动鼠标", 16.0f, TextMuted).size(), 1u);
    EXPECT_TRUE(findDrawnText(g, "移动鼠标开始采集…").empty());
    EXPECT_EQ(find(g, "采样中…", 13.0f, TextMuted).size(), 1u);
    EXPECT_EQ(find(g, "--", 16.0f, TextMuted).size(), 5u);   // the four quality rows and the verdict row
    EXPECT_EQ(find(g, "0", 30.0f, TextPrimary).size(), 3u);  // highest, lowest, average
    EXPECT_EQ(find(g, "目标 1000 Hz　·　达成 0%", 13.0f, TextMuted).size(), 1u);
    // Statistics not valid: no target caption in the history card.
    EXPECT_TRUE(find(g, "目标 1000 Hz", 13.0f, withAlpha(Good, 190)).empty());

    expectTextAt(g, "快捷键：S 开始 / 继续　P 暂停　R 重置　ESC 退出", 13.0f, TextMuted, 20.0f, 752.0f);
    EXPECT_EQ(findDrawnText(g, "开始测试").size(), 2u);  // the button and the empty-state text
    EXPECT_EQ(findDrawnText(g, "未检测到鼠标设备").size(), 1u);
    EXPECT_GT(countVerticesWithColour(Background), 0);
    EXPECT_GT(countVerticesWithColour(GaugeTrack), 0);
    EXPECT_EQ(countVerticesWithColour(NoticeBorder), 0);
}

TEST_F(DashboardDrawing, RunningAt1000Hz) {
    DashboardView view;
    view.runState = Running;
    view.stats = runningAt1000();
    const auto g = draw(view);

    // The number is centred in a four-digit slot of a block centred in the card.
    const float d = textWidth(DisplayFont, 92.0f, "0");
    const float n = textWidth(DisplayFont, 92.0f, "1000");
    const float u = textWidth(HeadingFont, 30.0f, "Hz");
    const float blockLeft = 20.0f + (884.0f - (4.0f * d + 12.0f + u)) / 2.0f;
    expectTextAt(g, "1000", 92.0f, Good, blockLeft + (4.0f * d - n) / 2.0f, 106.0f);
    expectTextAt(g, "Hz", 30.0f, TextLabel, blockLeft + 4.0f * d + 12.0f, 106.0f + 92.0f - 30.0f - 8.0f);
    EXPECT_EQ(find(g, "目标 1000 Hz　·　达成 100%", 13.0f, withAlpha(Good, 220)).size(), 1u);
    EXPECT_EQ(find(g, "100%", 38.0f, Good).size(), 1u);
    EXPECT_EQ(find(g, "测试中", 13.0f, Good).size(), 1u);
    EXPECT_EQ(findDrawnText(g, "继续").size(), 2u);  // the (disabled) button and the hint
    EXPECT_TRUE(findDrawnText(g, "开始测试").empty());

    // The history caption, right-aligned to the plot's right edge.
    const float tw = textWidth(SmallFont, 13.0f, "目标 1000 Hz");
    expectTextAt(g, "目标 1000 Hz", 13.0f, withAlpha(Good, 190), 20.0f + 884.0f - 14.0f - tw, 260.0f);
    EXPECT_TRUE(findDrawnText(g, "点击「开始测试」后移动鼠标").empty());
    EXPECT_TRUE(findDrawnText(g, "移动鼠标开始采集…").empty());
    for (const char* label : {"300", "600", "900", "1200"})
        EXPECT_EQ(find(g, label, 13.0f, TextMuted).size(), 1u) << label;
    EXPECT_EQ(find(g, "0", 13.0f, TextMuted).size(), 2u);  // the rate axis and the interval axis

    // Distribution labels: bin 10's edge (1.00 ms) is centred under the base-interval marker.
    const float bw = (1248.0f - 932.0f) / 25.0f;
    const float w1 = textWidth(SmallFont, 13.0f, "1.00ms");
    expectTextAt(g, "1.00ms", 13.0f, TextMuted, 932.0f + 10.0f * bw - w1 / 2.0f, 502.0f + 6.0f);
    expectTextAt(g, "2.00ms", 13.0f, TextMuted, 932.0f + 20.0f * bw - textWidth(SmallFont, 13.0f, "2.00ms") / 2.0f,
                 508.0f);
    EXPECT_GT(countVerticesWithColour(withAlpha(Accent, 220)), 0);
    EXPECT_GT(countVerticesWithColour(withAlpha(Warn, 220)), 0);

    // Quality values right-aligned to x + 326, raised by 3 px.
    const char* base = "1.000 ms  (1000 Hz)";
    expectTextAt(g, base, 16.0f, TextPrimary, 1246.0f - textWidth(BodyFont, 16.0f, base), 548.0f + 40.0f - 3.0f);
    expectTextAt(g, "98.0%", 16.0f, Good, 1246.0f - textWidth(BodyFont, 16.0f, "98.0%"), 548.0f + 40.0f + 79.5f - 3.0f);
    EXPECT_EQ(find(g, "1012", 30.0f, TextPrimary).size(), 1u);
    EXPECT_EQ(find(g, "987", 30.0f, TextPrimary).size(), 1u);
    EXPECT_EQ(find(g, "1000", 30.0f, TextPrimary).size(), 1u);  // the average 999.6 rounded

    EXPECT_GT(countVerticesWithColour(withAlpha(Good, 55)), 0);  // the gauge's glow
}

TEST_F(DashboardDrawing, PausedShowsTheRateWithoutGrade) {
    DashboardView view;
    view.runState = Paused;
    view.stats = runningAt1000();
    const auto g = draw(view);
    EXPECT_EQ(find(g, "1000", 92.0f, TextLabel).size(), 1u);
    EXPECT_EQ(find(g, "--", 38.0f, TextMuted).size(), 1u);
    EXPECT_EQ(find(g, "已暂停", 13.0f, Warn).size(), 1u);
    EXPECT_GT(countVerticesWithColour(withAlpha(TextMuted, 55)), 0);  // the arc, muted
    EXPECT_EQ(countVerticesWithColour(withAlpha(Good, 55)), 0);
}

TEST_F(DashboardDrawing, TinyAchievementDrawsNoArcButAPercentage) {
    DashboardView view;
    view.runState = Running;
    view.stats.currentHz = 0.5f;  // 0.05 % of 1000 Hz
    const auto g = draw(view);
    EXPECT_EQ(find(g, "0%", 38.0f, Bad).size(), 1u);
    EXPECT_EQ(countVerticesWithColour(withAlpha(Bad, 55)), 0);
    EXPECT_EQ(find(g, "移动鼠标开始采集…", 16.0f, TextMuted).size(), 1u);
}

TEST_F(DashboardDrawing, GradesOfTheHeldRate) {
    struct Case {
        float rateHz;
        const char* number;
        ImU32 colour;
    };
    const Case cases[] = {{700.0f, "700", Warn}, {699.9f, "700", Bad}, {950.0f, "950", Good}, {1050.0f, "1050", Good}};
    for (const Case& c : cases) {
        gui_->state() = DashboardState();  // nothing held from the case before
        DashboardView view;
        view.runState = Running;
        view.stats.currentHz = c.rateHz;
        const auto g = draw(view);
        EXPECT_EQ(find(g, c.number, 92.0f, c.colour).size(), 1u) << c.rateHz;
    }
    // Held 1050 Hz against 1000 Hz: 105 %.
    gui_->state() = DashboardState();
    DashboardView view;
    view.runState = Running;
    view.stats.currentHz = 1050.0f;
    EXPECT_EQ(find(draw(view), "105%", 38.0f, Good).size(), 1u);
}

TEST_F(DashboardDrawing, TheNumberIsHeldForAQuarterSecond) {
    DashboardView view;
    view.runState = Running;
    view.stats.currentHz = 990.0f;
    gui_->setDeltaTime(0.05f);
    gui_->frame(view);  // 990 taken
    view.stats.currentHz = 1010.0f;
    gui_->frame(view);  // 0.05 s later
    gui_->frame(view);  // 0.10 s
    EXPECT_EQ(findDrawnText(drawnGlyphs(), "990").size(), 1u);
    gui_->frame(view);  // 0.15 s
    gui_->frame(view);  // 0.20 s
    EXPECT_EQ(findDrawnText(drawnGlyphs(), "990").size(), 1u);
    gui_->setDeltaTime(0.06f);
    gui_->frame(view);  // 0.26 s: taken again
    EXPECT_EQ(find(drawnGlyphs(), "1010", 92.0f, Good).size(), 1u);
    view.stats.currentHz = 0.0f;
    gui_->frame(view);
    EXPECT_EQ(find(drawnGlyphs(), "0", 92.0f, TextLabel).size(), 1u);
    EXPECT_EQ(gui_->state().heldAt, -1.0);
}

TEST_F(DashboardDrawing, NoticeMovesTheGridDown) {
    DashboardView view;
    view.noticeTitle = "无法读取鼠标输入";
    view.noticeDetail = "RegisterRawInputDevices failed: 0x00000005 (Access is denied.)";
    const auto g = draw(view);
    expectTextAt(g, view.noticeTitle, 16.0f, NoticeText, 38.0f, 75.0f);
    expectTextAt(g, view.noticeDetail, 16.0f, withAlpha(NoticeText, 190), 38.0f, 66.0f + 16.0f + 11.0f);
    // 16 + 16 + 26 px of panel and 14 px of gap.
    expectTextAt(g, "当前回报率", 13.0f, TextLabel, 34.0f, 66.0f + 58.0f + 14.0f + 10.0f);
    EXPECT_GT(countVerticesWithColour(NoticeBorder), 0);

    view.noticeDetail.clear();
    const auto h = draw(view);
    expectTextAt(h, "当前回报率", 13.0f, TextLabel, 34.0f, 66.0f + 40.0f + 14.0f + 10.0f);
}

// Each kind draws the same panel in its own colours: a failure in red, a warning in amber, a
// success in the cards' fill outlined in the accent. Only its own outline is drawn.
TEST_F(DashboardDrawing, TheNoticesColoursFollowItsKind) {
    struct Case {
        NoticeKind kind;
        ImU32 border;
        ImU32 fill;
        ImU32 title;
        ImU32 detail;
    };
    const Case cases[] = {
        {NoticeKind::Error, NoticeBorder, NoticeFill, NoticeText, withAlpha(NoticeText, 190)},
        {NoticeKind::Warning, NoticeWarnBorder, NoticeWarnFill, NoticeWarnText, withAlpha(NoticeWarnText, 190)},
        {NoticeKind::Information, NoticeInfoBorder, CardFill, Accent, withAlpha(TextPrimary, 190)},
    };
    const ImU32 borders[] = {NoticeBorder, NoticeWarnBorder, NoticeInfoBorder};
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.kind));
        DashboardView view;
        view.noticeKind = c.kind;
        view.noticeTitle = "会话已保存";
        view.noticeDetail = "C:\\users\\me\\Documents\\Corvelle";
        const auto g = draw(view);
        expectTextAt(g, view.noticeTitle, 16.0f, c.title, 38.0f, 75.0f);
        expectTextAt(g, view.noticeDetail, 16.0f, c.detail, 38.0f, 66.0f + 16.0f + 11.0f);
        // The same size and place for every kind: 16 + 16 + 26 px of panel and 14 px of gap.
        expectTextAt(g, "当前回报率", 13.0f, TextLabel, 34.0f, 66.0f + 58.0f + 14.0f + 10.0f);
        for (ImU32 border : borders) {
            if (border == c.border) {
                EXPECT_GT(countVerticesWithColour(border), 0);
            } else {
                EXPECT_EQ(countVerticesWithColour(border), 0);
            }
        }
        const NoticeLook look = noticeLook(c.kind);
        EXPECT_EQ(look.fill, c.fill);
        EXPECT_EQ(look.border, c.border);
        if (c.fill != CardFill) EXPECT_GT(countVerticesWithColour(c.fill), 0);  // the cards share CardFill
    }
}

TEST_F(DashboardDrawing, NarrowWindowKeepsHeaderAndBarOnly) {
    gui_.reset();
    for (float width : {716.0f, 717.0f}) {
        GuiHarness gui(ImVec2(width, 800.0f));
        DashboardView view;
        gui.frame(view);
        gui.frame(view);
        const auto g = drawnGlyphs();
        EXPECT_EQ(findDrawnText(g, "当前回报率").size(), width > 716.0f ? 1u : 0u) << width;
        EXPECT_EQ(findDrawnText(g, "信号质量").size(), width > 716.0f ? 1u : 0u) << width;
        EXPECT_EQ(findDrawnText(g, "Corvelle").size(), 1u) << width;
        EXPECT_EQ(findDrawnText(g, "快捷键：S 开始 / 继续　P 暂停　R 重置　ESC 退出").size(), 1u) << width;
        EXPECT_EQ(findDrawnText(g, "重置").size(), 2u) << width;  // the button and the hint
    }
}

// At 150 % every text is drawn half as large again, the big number included (it is drawn with an
// explicit size, which the fonts' scale does not reach), and the selectors show their whole text:
// Wine's mouse, which does not fit the 300 px selector at 100 %, and the target.
TEST(DashboardDrawingScaled, OneHundredFiftyPercentEnlargesTextAndSelectors) {
    const float scale = 1.5f;
    const ImVec2 display(1920.0f, 1080.0f);
    GuiHarness gui(display, true, scale);
    SKIP_OR_FAIL_WITHOUT_TEST_FONTS(gui.fontsLoaded());
    MouseDevice wine;
    wine.manufacturer = "The Wine Project";
    wine.product = "Wine HID mouse";
    wine.transport = "USB";
    wine.openable = true;
    DashboardView view;
    view.devices = {wine};
    view.selectedDevice = 0;
    view.runState = Running;
    view.stats = runningAt1000();
    gui.frame(view);
    gui.frame(view);
    const std::vector<DrawnGlyph> g = drawnGlyphs();

    std::vector<DrawnText> number;
    for (const DrawnText& t : findDrawnText(g, "1000", true))
        if (t.sizePx == 92.0f * scale) number.push_back(t);
    EXPECT_EQ(number.size(), 1u);
    EXPECT_NEAR(findDrawnText(g, "当前回报率").at(0).sizePx, 13.0f * scale, 0.5f);  // baked at whole pixels
    // Card titles at the scaled card corner + (14, 10) x 1.5: the first card starts at (30, 99).
    EXPECT_NEAR(findDrawnText(g, "当前回报率").at(0).origin.x, 30.0f + 21.0f, 0.01f);
    EXPECT_NEAR(findDrawnText(g, "当前回报率").at(0).origin.y, 99.0f + 15.0f, 0.01f);

    const std::string label = displayLabel(wine);
    const auto preview = findDrawnText(g, label);
    ASSERT_EQ(preview.size(), 1u) << "the whole label in the selector";
    EXPECT_EQ(preview[0].sizePx, 16.0f * scale);
    const auto target = findDrawnText(g, "目标 1000 Hz");
    bool targetWhole = false;  // the selector's preview is the one at 16 px
    for (const DrawnText& t : target) targetWhole |= t.sizePx == 16.0f * scale;
    EXPECT_TRUE(targetWhole);
    for (const DrawnGlyph& glyph : g) EXPECT_FALSE(glyph.clipped) << glyph.codepoint;

    // A label longer than the selector ever grows ends in "…", left of the arrow button.
    view.devices[0].product = std::string(120, 'W');
    gui.frame(view);
    gui.frame(view);
    const std::vector<DrawnGlyph> cut = drawnGlyphs();
    const auto ellipsis = findDrawnText(cut, "WWW…");
    ASSERT_EQ(ellipsis.size(), 1u);
    float rightmost = 0.0f;
    for (const DrawnGlyph& glyph : cut)
        if (glyph.codepoint == 0x2026) rightmost = glyph.max.x;
    const float frameHeight = (16.0f + 2.0f * 8.0f) * scale;
    EXPECT_LE(rightmost, display.x - 20.0f * scale - frameHeight);
}

}  // namespace
