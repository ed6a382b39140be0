/*
 * Reports where the dashboard's parts lie and which colours they have, as lines of NAME="x y w h"
 * and NAME="r g b". layoutReport opens an ImGui frame of the given client size, asks the ui code's
 * own layout functions for each rectangle, and closes the frame without rendering it. The header
 * is measured first because the card grid starts where it ends; the bottom bar is measured from
 * the client size alone. The caller needs a current ImGui context with its fonts set up and no
 * frame open.
 */
#include "tests/harness/layout/layout_report.h"

#include <cmath>
#include <cstdio>

#include "ui/control_bar.h"
#include "ui/dashboard_header.h"
#include "ui/dashboard_layout.h"
#include "ui/font_scope.h"
#include "ui/history_chart.h"
#include "ui/palette.h"
#include "ui/rate_readouts.h"
#include "ui/selector.h"
#include "ui/target_rate.h"
#include "ui/theme_fonts.h"

namespace {

// The target a 1000 Hz mouse gets.
constexpr float kTargetRates1000Hz = 1000.0f;

struct NamedColour {
    const char* name;
    ImU32 colour;
};

constexpr NamedColour Colours[] = {
    {"BACKGROUND", palette::Background},
    {"CARD_FILL", palette::CardFill},
    {"CARD_BORDER", palette::CardBorder},
    {"TEXT_PRIMARY", palette::TextPrimary},
    {"TEXT_LABEL", palette::TextLabel},
    {"TEXT_MUTED", palette::TextMuted},
    {"GOOD", palette::Good},
    {"WARN", palette::Warn},
    {"BAD", palette::Bad},
    {"ACCENT", palette::Accent},
    {"GAUGE_TRACK", palette::GaugeTrack},
    {"NOTICE_BORDER", palette::NoticeBorder},
    {"NOTICE_TEXT", palette::NoticeText},
    {"NOTICE_WARN_BORDER", palette::NoticeWarnBorder},
    {"NOTICE_WARN_TEXT", palette::NoticeWarnText},
    {"NOTICE_INFO_BORDER", palette::NoticeInfoBorder},
};

// Rounds the edges outwards, then takes the size from the rounded edges, so the whole-pixel box
// covers the fractional one. With x = 10.6 and width 20.5 the edges are 10 and 32, width 22;
// rounding the width by itself would give 21 and lose the right edge at 31.1.
void addBox(std::string& out, const char* name, ImVec2 pos, ImVec2 size) {
    const long left = std::lround(std::floor(pos.x));
    const long top = std::lround(std::floor(pos.y));
    const long right = std::lround(std::ceil(pos.x + size.x));
    const long bottom = std::lround(std::ceil(pos.y + size.y));
    char line[128];
    std::snprintf(line, sizeof line, "%s=\"%ld %ld %ld %ld\"\n", name, left, top, right - left, bottom - top);
    out += line;
}

void addBox(std::string& out, const char* name, const CardRect& rect) {
    addBox(out, name, rect.pos, rect.size);
}

// The shifts come from ImGui's own macros, so the output is red, green, blue however ImU32 is
// packed. Alpha is not written.
void addColour(std::string& out, const char* name, ImU32 colour) {
    char line[64];
    std::snprintf(line, sizeof line, "%s=\"%u %u %u\"\n", name, (colour >> IM_COL32_R_SHIFT) & 0xFFu,
                  (colour >> IM_COL32_G_SHIFT) & 0xFFu, (colour >> IM_COL32_B_SHIFT) & 0xFFu);
    out += line;
}

// The preview of a selector as the dashboard draws it: NAME="x y w h", the text's box at the
// frame's padding (cut with "…" when the frame is too narrow), and NAME_CUT="0" or "1".
void addPreview(std::string& out, const std::string& name, const CardRect& selector, const std::string& text) {
    // CalcTextSize measures with the current font, so the font has to be chosen before the text is
    // measured.
    FontScope font(BodyFont, kBodySizePx);
    const std::string shown = fitText(text, selector.size.x - selectorChrome());
    const ImVec2 padding = ImGui::GetStyle().FramePadding;
    addBox(out, name.c_str(), ImVec2(selector.pos.x + padding.x, selector.pos.y + padding.y),
           ImGui::CalcTextSize(shown.c_str()));
    // fitText returns the text unchanged when it fits, so any difference means it was cut.
    out += name + "_CUT=\"" + (shown == text ? "0" : "1") + "\"\n";
}

}  // namespace

std::string layoutReport(ImVec2 clientSize, const std::vector<MouseDevice>& devices) {
    const ImVec2 origin(0.0f, 0.0f);
    ImGuiIO& io = ImGui::GetIO();
    // NewFrame reads DisplaySize, so it has to be set before.
    io.DisplaySize = clientSize;
    ImGui::NewFrame();

    std::string out;
    for (const NamedColour& entry : Colours) {
        // Only opaque colours get a line: a translucent one blends with what lies under it, so its
        // own RGB is not what the screen shows.
        if (((entry.colour >> IM_COL32_A_SHIFT) & 0xFFu) == 0xFFu) addColour(out, entry.name, entry.colour);
    }

    const float scale = displayScale();
    const HeaderLayout header = measureHeader(origin, clientSize, devices, scale);
    addBox(out, "STATUS", statusArea(header, scale));
    const CardRect deviceSelector = deviceSelectorArea(header);
    addBox(out, "DEVICE_SELECTOR", deviceSelector);
    // With devices present the first is previewed; -1 stands for no selection when the list is
    // empty.
    addPreview(out, "DEVICE_TEXT", deviceSelector, devicePreview(devices, devices.empty() ? -1 : 0));
    addBox(out, "SAVE_LINK", saveLinkArea(header));

    // No notice: the cards start right below the header.
    const DashboardGrid grid = layoutGrid(origin, clientSize, header.contentTop, scale);
    // With GRID="0" no card lines follow, so a reader of the report must check GRID before looking
    // for them. The bottom bar's lines come either way.
    out += grid.visible ? "GRID=\"1\"\n" : "GRID=\"0\"\n";
    if (grid.visible) {
        addBox(out, "CURRENT_RATE", grid.currentRate);
        addBox(out, "CURRENT_RATE_DIGITS", currentRateDigitSlot(grid.currentRate, scale));
        addBox(out, "HISTORY", grid.history);
        const PlotRect plot = historyPlotRect(grid.history, scale);
        // The plot is held as two corners, while addBox wants a position and a size.
        addBox(out, "HISTORY_PLOT", plot.min, ImVec2(plot.max.x - plot.min.x, plot.max.y - plot.min.y));
        const char* statistics[3][2] = {
            {"HIGHEST", "HIGHEST_VALUE"}, {"LOWEST", "LOWEST_VALUE"}, {"AVERAGE", "AVERAGE_VALUE"}};
        for (int k = 0; k < 3; ++k) {
            addBox(out, statistics[k][0], grid.statistics[k]);
            addBox(out, statistics[k][1], statisticValueArea(grid.statistics[k], scale));
        }
        addBox(out, "ACHIEVEMENT", grid.achievement);
        addBox(out, "DISTRIBUTION", grid.distribution);
        addBox(out, "QUALITY", grid.quality);
    }

    const BottomBarLayout bar = measureBottomBar(origin, clientSize, scale);
    const char* buttons[3] = {"START_BUTTON", "PAUSE_BUTTON", "RESET_BUTTON"};
    for (int k = 0; k < 3; ++k) addBox(out, buttons[k], bar.buttons[k], bar.buttonSize);
    const CardRect targetSelector = targetSelectorArea(bar);
    addBox(out, "TARGET_SELECTOR", targetSelector);
    addPreview(out, "TARGET_TEXT", targetSelector, targetLabel(kTargetRates1000Hz));

    // Pairs with NewFrame, or the next NewFrame would assert. Without a Render call this frame
    // produces no draw data.
    ImGui::EndFrame();
    return out;
}
