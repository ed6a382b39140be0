#pragma once

#include <imgui.h>

// Where the parts of the dashboard go, in screen pixels. Plain geometry, no GUI state.
//
// Every layout number is a size at 96 dpi multiplied by `scale`, the display scale the fonts get
// (displayScale() in ui/theme_fonts.h), so that the dashboard at 150 % is the 100 % dashboard
// enlarged; at scale 1 every position is the plain number. Measured text sizes come in as they
// are measured (already scaled with the fonts).

struct CardRect {
    ImVec2 pos;
    ImVec2 size;
};

struct HeaderLayout {
    ImVec2 title;         // "Corvelle"
    ImVec2 version;       // the version label
    ImVec2 statusCentre;  // halo and dot
    ImVec2 statusText;
    ImVec2 link;  // cursor for the maker's link
    ImVec2 deviceSelector;
    float deviceSelectorWidth;
    ImVec2 saveLink;   // "保存会话", under the title, in the band above the content
    float contentTop;  // first free line below the header
};

// titleWidth, versionWidth and linkWidth are the measured text widths; deviceSelectorWidth is the
// width the selector's entries ask for (selectorWidth below).
HeaderLayout layoutHeader(ImVec2 windowPos, ImVec2 windowSize, float titleWidth, float versionWidth, float linkWidth,
                          float deviceSelectorWidth, float scale);

// Width of a drop-down selector: the 96-dpi width scaled, widened up to `cap` when its longest
// entry (`textWidth` with the frame's padding and arrow, `chrome`) needs more; a longer entry is
// cut with "…" (ui/selector.h).
float selectorWidth(float baseWidth, float cap, float textWidth, float chrome);

// The device selector's 96-dpi width and the most it widens to: up to the maker's link, at most
// kDeviceSelectorMaxWidth scaled.
float deviceSelectorCap(ImVec2 windowSize, float linkWidth, float scale);

struct NoticeLayout {
    ImVec2 pos;
    ImVec2 size;
    ImVec2 title;
    ImVec2 detail;
    float nextTop;  // content top below the panel
};

// Sizes are the measured title and detail (a missing detail counts as none).
NoticeLayout layoutNotice(ImVec2 windowPos, float top, ImVec2 titleSize, bool hasDetail, ImVec2 detailSize,
                          float scale);

struct DashboardGrid {
    bool visible = false;  // false: the window is too small for any card
    CardRect currentRate;
    CardRect history;
    CardRect statistics[3];  // highest, lowest, average
    CardRect achievement;
    CardRect distribution;
    CardRect quality;
};

// The card grid below `top` (the header, and the notice if any, end there).
DashboardGrid layoutGrid(ImVec2 windowPos, ImVec2 windowSize, float top, float scale);

struct BottomBarLayout {
    ImVec2 buttons[3];  // start/continue, pause, reset
    ImVec2 buttonSize;
    ImVec2 targetSelector;
    float targetSelectorWidth;
    ImVec2 hint;
};

// targetSelectorWidth is the width the target selector's entries ask for (selectorWidth).
BottomBarLayout layoutBottomBar(ImVec2 windowPos, ImVec2 windowSize, float targetSelectorWidth, float scale);

// The bottom bar's height at 96 dpi: the band at the window's bottom that holds the buttons, the
// target selector and the hint.
constexpr float kBottomBarHeight = 64.0f;

// The 96-dpi widths of the two selectors and the most they widen to.
constexpr float kDeviceSelectorWidth = 300.0f;
constexpr float kDeviceSelectorMaxWidth = 520.0f;
constexpr float kTargetSelectorWidth = 150.0f;
constexpr float kTargetSelectorMaxWidth = 220.0f;

// The smallest client area, at 96 dpi, in which every text of the dashboard has its own place:
// below it the bottom bar's hint meets the buttons, the header's parts meet, or the columns
// take their minimum heights and run under the bottom bar. Scaled like every layout number.
constexpr ImVec2 kMinimumClientSize(960.0f, 656.0f);
