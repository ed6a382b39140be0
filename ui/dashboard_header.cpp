/*
 * Measures, places and draws the header band: title, version, run status, two links and the device
 * selector. Text widths are measured first in the fonts they will be drawn in, layoutHeader turns
 * them into positions, and drawHeader paints and runs the widgets there. Nothing is acted on here:
 * clicks are only written into the caller's actions. The area functions rebuild the boxes of
 * single parts from the same layout, so their fonts must match the drawing code.
 */
#include "ui/dashboard_header.h"

#include <algorithm>
#include <cmath>

#include "corvelle_version.h"

#include "ui/dashboard_layout.h"
#include "ui/font_scope.h"
#include "ui/palette.h"
#include "ui/selector.h"
#include "ui/theme_fonts.h"

#ifndef CORVELLE_MAKER_URL
#define CORVELLE_MAKER_URL "https://example.com/"
#endif

namespace {

constexpr const char* kTitle = "Corvelle";
constexpr const char* kVersion = CORVELLE_VERSION_LABEL;
constexpr const char* kMakerLink = "VANTIR STUDIO";
constexpr const char* kNoDevice = "未检测到鼠标设备";
constexpr const char* kNotOpenable = "（无法打开）";
constexpr const char* kSaveLink = "保存会话";
constexpr const char* kLinkTooltipLead = "接口：";
// Starts with a line break because it is appended to the link summary in the tooltip.
constexpr const char* kHeldBackNote = "\n该设备支持 USB 高速，却以全速运行：中间的集线器、转接器或前置面板限制了它。";

constexpr float kTitleSizePx = 21.0f;
constexpr float kLinkSizePx = 24.0f;

constexpr int kHaloAlpha = 60;
constexpr float kHaloRadius = 5.0f;
constexpr float kDotRadius = 3.5f;
constexpr float kPulseRate = 3.0f;  // rad/s: one swing about every 2.1 s
// Base and depth add up to 1, so the pulse peaks at the steady radius and never outgrows the halo.
constexpr float kPulseBase = 0.75f;
constexpr float kPulseDepth = 0.25f;

}  // namespace

RunStatus runStatus(RunState runState) {
    switch (runState) {
    case Running:
        return {"测试中", palette::Good};
    case Paused:
        return {"已暂停", palette::Warn};
    default:
        return {"未开始", palette::TextMuted};
    }
}

// Gives an unscaled radius, which drawHeader multiplies by the scale. At time 0 a running test
// gives 3.5 * 0.75 = 2.625.
float statusDotRadius(RunState runState, float timeSeconds) {
    if (runState != Running) return kDotRadius;
    return kDotRadius * (kPulseBase + kPulseDepth * std::sin(kPulseRate * timeSeconds));
}

// An index outside the list, such as the default -1 or 2 with two devices, gives the no-device
// text instead of reading past the end.
std::string devicePreview(const std::vector<MouseDevice>& devices, int32_t selectedDevice) {
    if (selectedDevice < 0 || static_cast<size_t>(selectedDevice) >= devices.size()) return kNoDevice;
    const MouseDevice& device = devices[static_cast<size_t>(selectedDevice)];
    std::string preview = displayLabel(device);
    if (!device.openable) preview += kNotOpenable;
    return preview;
}

std::string deviceEntryLabel(const MouseDevice& device) {
    std::string label = displayLabel(device);
    if (!device.openable) label += std::string("   ") + kNotOpenable;
    const std::string link = linkSummary(device.link);
    if (!link.empty()) label += "   " + link;
    return label;
}

// Empty for an index outside the list and for a device without a link summary; the held-back note
// is never shown without that summary.
std::string deviceLinkTooltip(const std::vector<MouseDevice>& devices, int32_t selectedDevice) {
    if (selectedDevice < 0 || static_cast<size_t>(selectedDevice) >= devices.size()) return std::string();
    const UsbLink& link = devices[static_cast<size_t>(selectedDevice)].link;
    const std::string summary = linkSummary(link);
    if (summary.empty()) return summary;
    std::string tooltip = std::string(kLinkTooltipLead) + summary;
    if (link.highSpeedCapable) tooltip += kHeldBackNote;
    return tooltip;
}

// Measures the preview texts, which the closed box shows, not the entry labels with their link
// details. Starting from the no-device text gives an empty list a width too. selectorChrome runs
// while the body font is pushed, as it does in drawHeader.
float deviceSelectorWidth(ImVec2 windowSize, float linkWidth, const std::vector<MouseDevice>& devices, float scale) {
    FontScope font(BodyFont, kBodySizePx);
    float longest = ImGui::CalcTextSize(kNoDevice).x;
    for (size_t i = 0; i < devices.size(); ++i)
        longest = std::max(longest, ImGui::CalcTextSize(devicePreview(devices, static_cast<int32_t>(i)).c_str()).x);
    return selectorWidth(kDeviceSelectorWidth * scale, deviceSelectorCap(windowSize, linkWidth, scale), longest,
                         selectorChrome());
}

// The link is measured before the selector, because the selector's cap depends on how far the
// centred link reaches.
HeaderLayout measureHeader(ImVec2 windowPos, ImVec2 windowSize, const std::vector<MouseDevice>& devices, float scale) {
    float titleWidth = 0.0f;
    float versionWidth = 0.0f;
    float linkWidth = 0.0f;
    {
        FontScope font(BodyFont, kTitleSizePx);
        titleWidth = ImGui::CalcTextSize(kTitle).x;
    }
    {
        FontScope font(SmallFont, kSmallSizePx);
        versionWidth = ImGui::CalcTextSize(kVersion).x;
    }
    {
        FontScope font(BodyFont, kLinkSizePx);
        linkWidth = ImGui::CalcTextSize(kMakerLink).x;
    }
    return layoutHeader(windowPos, windowSize, titleWidth, versionWidth, linkWidth,
                        deviceSelectorWidth(windowSize, linkWidth, devices, scale), scale);
}

CardRect statusArea(const HeaderLayout& layout, float scale) {
    ImVec2 textSize(0.0f, 0.0f);
    {
        FontScope font(SmallFont, kSmallSizePx);
        // Taking the largest of all three texts keeps the box the same size when the run state
        // changes.
        for (RunState state : {Idle, Running, Paused}) {
            const ImVec2 size = ImGui::CalcTextSize(runStatus(state).text);
            textSize = ImVec2(std::max(textSize.x, size.x), std::max(textSize.y, size.y));
        }
    }
    const float halo = kHaloRadius * scale;
    const float left = layout.statusCentre.x - halo;
    // At scale 1 the halo spans y + 29 to y + 39 and the text starts at y + 26, so here the text
    // sets the top.
    const float top = std::min(layout.statusCentre.y - halo, layout.statusText.y);
    const float right = layout.statusText.x + textSize.x;
    const float bottom = std::max(layout.statusCentre.y + halo, layout.statusText.y + textSize.y);
    return {ImVec2(left, top), ImVec2(right - left, bottom - top)};
}

CardRect saveLinkArea(const HeaderLayout& layout) {
    FontScope font(SmallFont, kSmallSizePx);
    return {layout.saveLink, ImGui::CalcTextSize(kSaveLink)};
}

// GetFrameHeight follows the font in effect, so the body font must be pushed as it is when the
// combo is drawn.
CardRect deviceSelectorArea(const HeaderLayout& layout) {
    FontScope font(BodyFont, kBodySizePx);
    return {layout.deviceSelector, ImVec2(layout.deviceSelectorWidth, ImGui::GetFrameHeight())};
}

float drawHeader(ImDrawList* drawList, ImVec2 windowPos, ImVec2 windowSize, const DashboardView& view,
                 DashboardActions& actions, float scale) {
    const HeaderLayout layout = measureHeader(windowPos, windowSize, view.devices, scale);

    {
        FontScope font(BodyFont, kTitleSizePx);
        drawList->AddText(layout.title, palette::TextPrimary, kTitle);
    }
    {
        FontScope font(SmallFont, kSmallSizePx);
        drawList->AddText(layout.version, palette::TextMuted, kVersion);
    }

    const RunStatus status = runStatus(view.runState);
    drawList->AddCircleFilled(layout.statusCentre, kHaloRadius * scale, palette::withAlpha(status.colour, kHaloAlpha));
    drawList->AddCircleFilled(layout.statusCentre,
                              statusDotRadius(view.runState, static_cast<float>(ImGui::GetTime())) * scale,
                              status.colour);
    {
        FontScope font(SmallFont, kSmallSizePx);
        drawList->AddText(layout.statusText, status.colour, status.text);
    }

    {
        FontScope font(BodyFont, kLinkSizePx);
        // Each item moves ImGui's cursor, so every widget in the header sets its own position
        // first.
        ImGui::SetCursorScreenPos(layout.link);
        if (ImGui::TextLink(kMakerLink)) actions.openUrl = CORVELLE_MAKER_URL;
    }

    {
        FontScope font(SmallFont, kSmallSizePx);
        ImGui::SetCursorScreenPos(layout.saveLink);
        if (ImGui::TextLink(kSaveLink)) actions.saveRequested = true;
    }

    ImGui::SetCursorScreenPos(layout.deviceSelector);
    ImGui::SetNextItemWidth(layout.deviceSelectorWidth);
    {
        FontScope font(BodyFont, kBodySizePx);
        // Cut to the width left beside the selector's chrome, since a label can need more than the
        // cap allows.
        const std::string preview =
            fitText(devicePreview(view.devices, view.selectedDevice), layout.deviceSelectorWidth - selectorChrome());
        const bool open = ImGui::BeginCombo("##device", preview.c_str());
        // IsItemHovered refers to the last item, so it must directly follow BeginCombo.
        if (!open && ImGui::IsItemHovered()) {
            const std::string tooltip = deviceLinkTooltip(view.devices, view.selectedDevice);
            // The "%s" keeps percent signs in a device name from being read as formatting.
            if (!tooltip.empty()) ImGui::SetTooltip("%s", tooltip.c_str());
        }
        if (open) {
            if (view.devices.empty()) {
                ImGui::TextDisabled("%s", kNoDevice);
            } else {
                for (size_t i = 0; i < view.devices.size(); ++i) {
                    const int32_t index = static_cast<int32_t>(i);
                    // The index as ID keeps two devices with the same label apart.
                    ImGui::PushID(index);
                    const std::string label = deviceEntryLabel(view.devices[i]);
                    // Only the index is reported; the highlight follows view.selectedDevice, which
                    // the caller sets.
                    if (ImGui::Selectable(label.c_str(), index == view.selectedDevice)) actions.chosenDevice = index;
                    ImGui::PopID();
                }
            }
            ImGui::EndCombo();
        }
    }
    return layout.contentTop;
}
