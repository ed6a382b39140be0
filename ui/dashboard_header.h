#pragma once

#include <string>
#include <vector>

#include <imgui.h>

#include "input/mouse_device.h"
#include "ui/dashboard.h"
#include "ui/dashboard_layout.h"

// Text and colour of the run status next to the version.
struct RunStatus {
    const char* text;
    ImU32 colour;
};
RunStatus runStatus(RunState runState);

// Radius of the status dot at 96 dpi: steady, pulsing between 1.75 and 3.5 px while a test runs.
float statusDotRadius(RunState runState, float timeSeconds);

// Preview of the device selector: the chosen device's label, or the no-device text.
std::string devicePreview(const std::vector<MouseDevice>& devices, int32_t selectedDevice);

// A device's line in the open selector, with its USB link when that is known.
std::string deviceEntryLabel(const MouseDevice& device);

// The tooltip on the selector's preview: the chosen device's USB link; empty when unknown.
std::string deviceLinkTooltip(const std::vector<MouseDevice>& devices, int32_t selectedDevice);

// The device selector's width: wide enough for the longest entry of `devices` (and the no-device
// text), within its 96-dpi width and its cap (ui/dashboard_layout.h). Needs a GUI frame.
float deviceSelectorWidth(ImVec2 windowSize, float linkWidth, const std::vector<MouseDevice>& devices, float scale);

// The header's places in this window, from the texts measured in the fonts in effect. Needs a
// GUI frame.
HeaderLayout measureHeader(ImVec2 windowPos, ImVec2 windowSize, const std::vector<MouseDevice>& devices, float scale);

// The box around the status dot's halo and the longest status text; needs a GUI frame.
CardRect statusArea(const HeaderLayout& layout, float scale);

// The "保存会话" link's box; needs a GUI frame.
CardRect saveLinkArea(const HeaderLayout& layout);

// The device selector's frame; needs a GUI frame.
CardRect deviceSelectorArea(const HeaderLayout& layout);

// Title, version, run status, the maker's link, the save link and the device selector. Returns the content
// top below the header.
float drawHeader(ImDrawList* drawList, ImVec2 windowPos, ImVec2 windowSize, const DashboardView& view,
                 DashboardActions& actions, float scale);
