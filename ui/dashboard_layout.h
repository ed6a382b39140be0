#pragma once

#include <imgui.h>

// Where the parts of the dashboard go, in screen pixels. Plain geometry, no GUI state: the
// layout numbers do not follow the display scale, only the measured text sizes do.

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
    float contentTop;  // first free line below the header
};

// titleWidth, versionWidth and linkWidth are the measured text widths.
HeaderLayout layoutHeader(ImVec2 windowPos, ImVec2 windowSize, float titleWidth, float versionWidth, float linkWidth);

struct NoticeLayout {
    ImVec2 pos;
    ImVec2 size;
    ImVec2 title;
    ImVec2 detail;
    float nextTop;  // content top below the panel
};

// Sizes are the measured title and detail (a missing detail counts as none).
NoticeLayout layoutNotice(ImVec2 windowPos, float top, ImVec2 titleSize, bool hasDetail, ImVec2 detailSize);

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
DashboardGrid layoutGrid(ImVec2 windowPos, ImVec2 windowSize, float top);

struct BottomBarLayout {
    ImVec2 buttons[3];  // start/continue, pause, reset
    ImVec2 buttonSize;
    ImVec2 targetSelector;
    float targetSelectorWidth;
    ImVec2 hint;
};

BottomBarLayout layoutBottomBar(ImVec2 windowPos, ImVec2 windowSize);
