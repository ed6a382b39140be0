// corvelle-layout's report: shell assignments the end-to-end scripts evaluate, with the places
// of the dashboard's parts as the dashboard itself draws them.
#include <gtest/gtest.h>

#include <cfloat>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "tests/harness/layout/layout_report.h"
#include "tests/ui/gui_harness.h"
#include "ui/dashboard_state.h"
#include "ui/palette.h"
#include "ui/theme_fonts.h"

namespace {

using Report = std::map<std::string, std::vector<long>>;

// Parses every line as NAME="n n ..."; a line of any other form fails the test.
Report parse(const std::string& text) {
    static const std::regex line(R"re(([A-Z][A-Z_]*)="(-?[0-9]+(?: -?[0-9]+)*)")re");
    Report report;
    std::istringstream lines(text);
    std::string l;
    while (std::getline(lines, l)) {
        std::smatch m;
        if (!std::regex_match(l, m, line)) {
            ADD_FAILURE() << "malformed line: " << l;
            continue;
        }
        EXPECT_EQ(report.count(m[1]), 0u) << "repeated " << m[1];
        std::istringstream numbers(m[2].str());
        std::vector<long> values;
        for (long v; numbers >> v;) values.push_back(v);
        report[m[1]] = values;
    }
    return report;
}

using Box = std::vector<long>;

// The text's glyph origin and its measured extent lie inside the box.
void expectInside(const DrawnText& text, float width, const Box& box, const char* what) {
    ASSERT_EQ(box.size(), 4u) << what;
    EXPECT_GE(text.origin.x, box[0]) << what;
    EXPECT_GE(text.origin.y, box[1]) << what;
    EXPECT_LE(text.origin.x + width, box[0] + box[2]) << what;
    EXPECT_LE(text.origin.y + text.sizePx, box[1] + box[3] + 1) << what;
}

float textWidth(ImFont* font, float sizePx, const char* text) {
    return font->CalcTextSizeA(sizePx, FLT_MAX, 0.0f, text).x;
}

class LayoutReport : public ::testing::Test {};

TEST_F(LayoutReport, PaletteBytesAsTheScreenShowsThem) {
    GuiHarness gui(ImVec2(1280.0f, 778.0f), false);
    const Report r = parse(layoutReport(ImVec2(1280.0f, 778.0f)));
    EXPECT_EQ(r.at("BACKGROUND"), Box({14, 15, 17}));
    EXPECT_EQ(r.at("GOOD"), Box({46, 214, 110}));
    EXPECT_EQ(r.at("WARN"), Box({255, 186, 56}));
    EXPECT_EQ(r.at("ACCENT"), Box({0, 195, 255}));
    // The notice panels' outlines, by which the screen checks find a notice of each kind.
    EXPECT_EQ(r.at("NOTICE_BORDER"), Box({140, 50, 50}));
    EXPECT_EQ(r.at("NOTICE_WARN_BORDER"), Box({140, 102, 31}));
    EXPECT_EQ(r.at("NOTICE_INFO_BORDER"), Box({0, 107, 140}));
    // The notice fill is translucent: no single byte value on screen.
    EXPECT_EQ(r.count("NOTICE_FILL"), 0u);
    EXPECT_EQ(r.count("NOTICE_WARN_FILL"), 0u);
}

// A 1280 x 778 client area (a maximised window on a 1280 x 800 desktop): the figures the
// layout's own arithmetic gives, written out.
TEST_F(LayoutReport, CardsAndBarOfAMaximisedWindow) {
    GuiHarness gui(ImVec2(1280.0f, 778.0f));
    SKIP_OR_FAIL_WITHOUT_TEST_FONTS(gui.fontsLoaded());  // the selectors' height follows the font
    const Report r = parse(layoutReport(ImVec2(1280.0f, 778.0f)));
    EXPECT_EQ(r.at("GRID"), Box({1}));
    // Left column 1280 - 396 wide; the history card takes what the other cards leave of
    // 778 - 66 (header) - 84 (bottom bar).
    EXPECT_EQ(r.at("CURRENT_RATE"), Box({20, 66, 884, 168}));
    EXPECT_EQ(r.at("HISTORY"), Box({20, 250, 884, 324}));
    EXPECT_EQ(r.at("HISTORY_PLOT"), Box({72, 288, 818, 260}));
    // Three cards of (884 - 24) / 3 = 286.67 px, covered by whole pixels.
    EXPECT_EQ(r.at("HIGHEST"), Box({20, 590, 287, 104}));
    EXPECT_EQ(r.at("LOWEST"), Box({318, 590, 288, 104}));
    EXPECT_EQ(r.at("AVERAGE"), Box({617, 590, 287, 104}));
    EXPECT_EQ(r.at("HIGHEST_VALUE"), Box({38, 650, 269, 30}));
    EXPECT_EQ(r.at("ACHIEVEMENT"), Box({920, 66, 340, 196}));
    EXPECT_EQ(r.at("DISTRIBUTION"), Box({920, 278, 340, 232}));
    EXPECT_EQ(r.at("QUALITY"), Box({920, 526, 340, 168}));
    EXPECT_EQ(r.at("START_BUTTON"), Box({433, 720, 130, 36}));
    EXPECT_EQ(r.at("PAUSE_BUTTON"), Box({575, 720, 130, 36}));
    EXPECT_EQ(r.at("RESET_BUTTON"), Box({717, 720, 130, 36}));
    EXPECT_EQ(r.at("TARGET_SELECTOR"), Box({1110, 722, 150, 32}));
    EXPECT_EQ(r.at("DEVICE_SELECTOR"), Box({960, 20, 300, 32}));
    EXPECT_EQ(r.at("SAVE_LINK"), Box({20, 52, 45, 13}));  // under the title, above the cards
}

TEST_F(LayoutReport, TooSmallForCardsKeepsTheBar) {
    GuiHarness gui(ImVec2(700.0f, 400.0f), false);
    const Report r = parse(layoutReport(ImVec2(700.0f, 400.0f)));
    EXPECT_EQ(r.at("GRID"), Box({0}));
    EXPECT_EQ(r.count("CURRENT_RATE"), 0u);
    EXPECT_EQ(r.at("START_BUTTON"), Box({143, 342, 130, 36}));
    EXPECT_EQ(r.count("STATUS"), 1u);
}

// The boxes hold what a frame of the dashboard draws there: the status text, the big number
// (without "Hz"), the highest rate.
TEST_F(LayoutReport, BoxesHoldWhatTheDashboardDraws) {
    const ImVec2 size(1280.0f, 778.0f);
    GuiHarness gui(size);
    SKIP_OR_FAIL_WITHOUT_TEST_FONTS(gui.fontsLoaded());
    const Report r = parse(layoutReport(size));

    DashboardView view;
    view.runState = Running;
    view.stats.currentHz = 8000.0f;
    view.stats.maxHz = 8000.0f;
    view.stats.statsValid = true;
    gui.frame(view);
    gui.frame(view);
    const std::vector<DrawnGlyph> glyphs = drawnGlyphs();

    const auto status = findDrawnText(glyphs, "测试中", true);
    ASSERT_EQ(status.size(), 1u);
    expectInside(status[0], textWidth(SmallFont, 13.0f, "测试中"), r.at("STATUS"), "status");

    std::vector<DrawnText> number;
    for (const DrawnText& t : findDrawnText(glyphs, "8000", true))
        if (t.sizePx == 92.0f) number.push_back(t);
    ASSERT_EQ(number.size(), 1u);
    expectInside(number[0], textWidth(DisplayFont, 92.0f, "8000"), r.at("CURRENT_RATE_DIGITS"), "number");
    const auto unit = findDrawnText(glyphs, "Hz", true);
    const Box& digits = r.at("CURRENT_RATE_DIGITS");
    for (const DrawnText& t : unit) {
        if (t.sizePx == 30.0f) {
            EXPECT_GE(t.origin.x, digits[0] + digits[2]) << "Hz right of the digits";
        }
    }

    std::vector<DrawnText> highest;
    for (const DrawnText& t : findDrawnText(glyphs, "8000", true))
        if (t.sizePx == 30.0f && t.origin.x < 300.0f) highest.push_back(t);
    ASSERT_EQ(highest.size(), 1u);
    expectInside(highest[0], textWidth(HeadingFont, 30.0f, "8000"), r.at("HIGHEST_VALUE"), "highest");
}

}  // namespace
