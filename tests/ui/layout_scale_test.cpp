// The dashboard at display scales above 100 %: the 100 % layout enlarged, selectors as wide as
// their entries, and no text out of its place or over another, checked with the real fonts.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "tests/harness/layout/text_overflow.h"
#include "tests/ui/gui_harness.h"
#include "ui/dashboard_layout.h"
#include "ui/selector.h"
#include "ui/theme_fonts.h"

namespace {

constexpr float kScales[] = {1.25f, 1.5f, 1.75f, 2.0f};

ImVec2 times(ImVec2 v, float s) {
    return ImVec2(v.x * s, v.y * s);
}

void expectScaled(ImVec2 scaled, ImVec2 plain, float s, const std::string& what) {
    EXPECT_FLOAT_EQ(scaled.x, plain.x * s) << what;
    EXPECT_FLOAT_EQ(scaled.y, plain.y * s) << what;
}

void expectScaled(const CardRect& scaled, const CardRect& plain, float s, const std::string& what) {
    expectScaled(scaled.pos, plain.pos, s, what + " position");
    expectScaled(scaled.size, plain.size, s, what + " size");
}

// Every place of the grid, the header and the bottom bar in a window S times the size is the
// 100 % place times S.
TEST(ScaledLayout, IsTheHundredPercentLayoutEnlarged) {
    const ImVec2 window(1280.0f, 720.0f);
    const DashboardGrid plain = layoutGrid(ImVec2(0, 0), window, 66.0f, 1.0f);
    const HeaderLayout plainHeader = layoutHeader(ImVec2(0, 0), window, 80.0f, 40.0f, 160.0f, 300.0f, 1.0f);
    const BottomBarLayout plainBar = layoutBottomBar(ImVec2(0, 0), window, 150.0f, 1.0f);
    const NoticeLayout plainNotice = layoutNotice(ImVec2(0, 0), 66.0f, ImVec2(100, 16), true, ImVec2(200, 16), 1.0f);
    for (float s : kScales) {
        const std::string at = " at " + std::to_string(s);
        const DashboardGrid g = layoutGrid(ImVec2(0, 0), times(window, s), 66.0f * s, s);
        ASSERT_TRUE(g.visible) << at;
        expectScaled(g.currentRate, plain.currentRate, s, "current rate" + at);
        expectScaled(g.history, plain.history, s, "history" + at);
        for (int k = 0; k < 3; ++k) expectScaled(g.statistics[k], plain.statistics[k], s, "statistics" + at);
        expectScaled(g.achievement, plain.achievement, s, "achievement" + at);
        expectScaled(g.distribution, plain.distribution, s, "distribution" + at);
        expectScaled(g.quality, plain.quality, s, "quality" + at);

        // Measured text widths come in scaled, as the fonts draw them.
        const HeaderLayout h =
            layoutHeader(ImVec2(0, 0), times(window, s), 80.0f * s, 40.0f * s, 160.0f * s, 300.0f * s, s);
        expectScaled(h.title, plainHeader.title, s, "title" + at);
        expectScaled(h.version, plainHeader.version, s, "version" + at);
        expectScaled(h.statusCentre, plainHeader.statusCentre, s, "status dot" + at);
        expectScaled(h.statusText, plainHeader.statusText, s, "status text" + at);
        expectScaled(h.link, plainHeader.link, s, "link" + at);
        expectScaled(h.deviceSelector, plainHeader.deviceSelector, s, "device selector" + at);
        EXPECT_FLOAT_EQ(h.contentTop, plainHeader.contentTop * s) << at;

        const BottomBarLayout b = layoutBottomBar(ImVec2(0, 0), times(window, s), 150.0f * s, s);
        for (int k = 0; k < 3; ++k) expectScaled(b.buttons[k], plainBar.buttons[k], s, "button" + at);
        expectScaled(b.buttonSize, plainBar.buttonSize, s, "button size" + at);
        expectScaled(b.targetSelector, plainBar.targetSelector, s, "target selector" + at);
        expectScaled(b.hint, plainBar.hint, s, "hint" + at);

        const NoticeLayout n =
            layoutNotice(ImVec2(0, 0), 66.0f * s, ImVec2(100 * s, 16 * s), true, ImVec2(200 * s, 16 * s), s);
        expectScaled(n.size, plainNotice.size, s, "notice" + at);
        expectScaled(n.detail, plainNotice.detail, s, "notice detail" + at);
        EXPECT_FLOAT_EQ(n.nextTop, plainNotice.nextTop * s) << at;
    }
}

// The small-window rule scales too: a 1366 x 768 laptop at 150 % is a 911 x 512 window at 100 %.
TEST(ScaledLayout, NoGridWhereTheScaledWindowIsTooSmall) {
    const struct {
        float width, height, scale;
        bool visible;
    } cases[] = {
        {716.0f * 1.5f, 800.0f * 1.5f, 1.5f, false},  // LW = 320 x 1.5
        {717.0f * 1.5f, 800.0f * 1.5f, 1.5f, true},
        {1280.0f * 2.0f, (66.0f + 120.0f + 84.0f) * 2.0f, 2.0f, false},  // AH = 120 x 2
        {1280.0f * 2.0f, (66.0f + 121.0f + 84.0f) * 2.0f, 2.0f, true},
        {1366.0f, 768.0f, 1.5f, true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(layoutGrid(ImVec2(0, 0), ImVec2(c.width, c.height), 66.0f * c.scale, c.scale).visible, c.visible)
            << c.width << " x " << c.height << " at " << c.scale;
    }
}

TEST(SelectorWidth, GrowsForItsLongestEntryUpToTheCap) {
    // 300 px wide at 100 % holds 256 px of text beside 44 px of padding and arrow.
    EXPECT_FLOAT_EQ(selectorWidth(300.0f, 520.0f, 256.0f, 44.0f), 300.0f);
    EXPECT_FLOAT_EQ(selectorWidth(300.0f, 520.0f, 100.0f, 44.0f), 300.0f);  // never narrower
    EXPECT_FLOAT_EQ(selectorWidth(300.0f, 520.0f, 257.0f, 44.0f), 301.0f);
    EXPECT_FLOAT_EQ(selectorWidth(300.0f, 520.0f, 900.0f, 44.0f), 520.0f);
    // A cap below the base width (no room beside the link) keeps the base width.
    EXPECT_FLOAT_EQ(selectorWidth(300.0f, 200.0f, 900.0f, 44.0f), 300.0f);
}

TEST(SelectorWidth, TheDeviceSelectorStopsShortOfTheLink) {
    // 1280 px, link 200 px wide: it ends at 740; the selector's right edge is at 1260.
    EXPECT_FLOAT_EQ(deviceSelectorCap(ImVec2(1280, 800), 200.0f, 1.0f), 1260.0f - 16.0f - 740.0f);
    EXPECT_FLOAT_EQ(deviceSelectorCap(ImVec2(3840, 2160), 320.0f, 2.0f), 1040.0f);  // 520 x 2
}

class FitText : public ::testing::Test {
protected:
    void SetUp() override {
        gui_.reset(new GuiHarness());
        SKIP_OR_FAIL_WITHOUT_TEST_FONTS(gui_->fontsLoaded());
        ImGui::NewFrame();
        ImGui::PushFont(BodyFont, kBodySizePx);
    }
    void TearDown() override {
        if (gui_ && gui_->fontsLoaded()) {
            ImGui::PopFont();
            ImGui::EndFrame();
        }
        gui_.reset();
    }
    std::unique_ptr<GuiHarness> gui_;
};

TEST_F(FitText, KeepsWhatFitsAndCutsWhatDoesNot) {
    const std::string label = "The Wine Project Wine HID mouse [USB]";
    const float width = ImGui::CalcTextSize(label.c_str()).x;
    EXPECT_EQ(fitText(label, width), label);
    EXPECT_EQ(fitText(label, width + 50.0f), label);

    for (float room : {width - 1.0f, width / 2.0f, 40.0f}) {
        const std::string cut = fitText(label, room);
        ASSERT_GE(cut.size(), 3u);
        EXPECT_EQ(cut.substr(cut.size() - 3), "…") << room;
        EXPECT_LE(ImGui::CalcTextSize(cut.c_str()).x, room) << cut;
        const std::string kept = cut.substr(0, cut.size() - 3);
        EXPECT_EQ(label.compare(0, kept.size(), kept), 0) << cut;  // a prefix of the label
        EXPECT_NE(kept.back(), ' ') << cut;
    }
    // Chinese is cut at a whole character, never inside its bytes.
    const std::string chinese = "未检测到鼠标设备";
    const std::string cut = fitText(chinese, ImGui::CalcTextSize("未检测到").x + 1.0f);
    EXPECT_EQ(cut, "未检测…");
}

// The check itself, on boxes laid out by hand.
TEST(TextOverflow, FindsTextsOutOfPlaceCutOrOverOthers) {
    const std::vector<DashboardPart> parts = {
        {"card", ImVec2(0, 0), ImVec2(100, 100), false},
        {"button", ImVec2(120, 0), ImVec2(200, 40), true},
    };
    auto text = [](const char* t, float x0, float y0, float x1, float y1, bool clipped = false) {
        return TextBox{t, ImVec2(x0, y0), ImVec2(x1, y1), clipped};
    };
    const struct {
        const char* what;
        std::vector<TextBox> texts;
        std::vector<std::string> expected;  // a piece of each offender's line
    } cases[] = {
        {"in place", {text("a", 10, 10, 50, 20), text("b", 130, 10, 190, 30)}, {}},
        {"touching is not over", {text("a", 10, 10, 50, 20), text("b", 50, 10, 90, 20)}, {}},
        {"out of its card", {text("a", 10, 90, 50, 110)}, {"\"a\" at 10,90-50,110: runs out of the card"}},
        {"over another text",
         {text("a", 10, 10, 60, 20), text("b", 50, 12, 90, 22)},
         {"\"a\"", "over \"b\"", "\"b\"", "over \"a\""}},
        {"onto a widget", {text("a", 60, 10, 130, 20)}, {"runs out of the card; covers the button"}},
        {"cut by its frame", {text("b", 130, 10, 190, 30, true)}, {"cut off"}},
        {"in no part", {text("c", 300, 300, 310, 310)}, {"in no part of the dashboard"}},
    };
    for (const auto& c : cases) {
        const std::vector<std::string> lines = findOverflows(c.texts, parts);
        std::string all;
        for (const std::string& l : lines) all += l + "\n";
        if (c.expected.empty()) EXPECT_TRUE(lines.empty()) << c.what << ": " << all;
        for (const std::string& piece : c.expected)
            EXPECT_NE(all.find(piece), std::string::npos) << c.what << ": " << all;
    }
}

// corvelle-layout's check over the common client sizes and scales: where the client area is at
// least the scaled minimum, every text has its own place. Below it the check still runs and
// finds what the small-window behaviour gives (text over text at 1280 x 720 and 200 %).
TEST(TextOverflow, NoneFromTheMinimumSizeUpAtEveryScale) {
    const ImVec2 clients[] = {{1280, 720},  {1366, 768},  {1600, 900}, {1920, 1080},
                              {2560, 1440}, {3440, 1440}, {3840, 2160}};
    const float scales[] = {1.0f, 1.25f, 1.5f, 1.75f, 2.0f};
    int checked = 0;
    for (float s : scales) {
        GuiHarness gui(ImVec2(1280, 720), true, s);
        SKIP_OR_FAIL_WITHOUT_TEST_FONTS(gui.fontsLoaded());
        for (const ImVec2& client : clients) {
            const std::string report = overflowReport(client);
            const bool large = client.x >= kMinimumClientSize.x * s && client.y >= kMinimumClientSize.y * s;
            if (large) {
                ++checked;
                EXPECT_EQ(report.rfind("OVERFLOW=0\n", 0), 0u) << client.x << " x " << client.y << " at " << s << "\n"
                                                               << report;
            } else if (s == 2.0f && client.x == 1280.0f) {
                EXPECT_EQ(report.rfind("OVERFLOW=0\n", 0), std::string::npos) << report;
            }
        }
    }
    EXPECT_GE(checked, 20);  // most of the table lies above the minimum
}

}  // namespace
