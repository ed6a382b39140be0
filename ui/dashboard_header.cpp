#include "ui/dashboard_header.h"

#include <algorithm>
#include <cmath>

#include "corvelle_version.h"

#include "ui/dashboard_layout.h"
#include "ui/font_scope.h"
#include "ui/palette.h"
#include "ui/theme_fonts.h"

#ifndef CORVELLE_MAKER_URL
#define CORVELLE_MAKER_URL "https://example.com/"
#endif

namespace {

constexpr const char* Title = "Corvelle";
constexpr const char* Version = CORVELLE_VERSION_LABEL;
constexpr const char* MakerLink = "VANTIR STUDIO";
constexpr const char* NoDevice = "未检测到鼠标设备";
constexpr const char* NotOpenable = "（无法打开）";

constexpr float TitleSizePx = 21.0f;
constexpr float LinkSizePx = 24.0f;

constexpr int HaloAlpha = 60;
constexpr float HaloRadius = 5.0f;
constexpr float DotRadius = 3.5f;
constexpr float PulseRate = 3.0f;  // rad/s: one swing about every 2.1 s
constexpr float PulseBase = 0.75f;
constexpr float PulseDepth = 0.25f;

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

float statusDotRadius(RunState runState, float timeSeconds) {
    if (runState != Running) return DotRadius;
    return DotRadius * (PulseBase + PulseDepth * std::sin(PulseRate * timeSeconds));
}

std::string devicePreview(const std::vector<MouseDevice>& devices, int32_t selectedDevice) {
    if (selectedDevice < 0 || static_cast<size_t>(selectedDevice) >= devices.size()) return NoDevice;
    const MouseDevice& device = devices[static_cast<size_t>(selectedDevice)];
    std::string preview = displayLabel(device);
    if (!device.openable) preview += NotOpenable;
    return preview;
}

std::string deviceEntryLabel(const MouseDevice& device) {
    std::string label = displayLabel(device);
    if (!device.openable) label += std::string("   ") + NotOpenable;
    return label;
}

HeaderLayout measureHeader(ImVec2 windowPos, ImVec2 windowSize) {
    float titleWidth = 0.0f;
    float versionWidth = 0.0f;
    float linkWidth = 0.0f;
    {
        FontScope font(BodyFont, TitleSizePx);
        titleWidth = ImGui::CalcTextSize(Title).x;
    }
    {
        FontScope font(SmallFont, SmallSizePx);
        versionWidth = ImGui::CalcTextSize(Version).x;
    }
    {
        FontScope font(BodyFont, LinkSizePx);
        linkWidth = ImGui::CalcTextSize(MakerLink).x;
    }
    return layoutHeader(windowPos, windowSize, titleWidth, versionWidth, linkWidth);
}

CardRect statusArea(const HeaderLayout& layout) {
    ImVec2 textSize(0.0f, 0.0f);
    {
        FontScope font(SmallFont, SmallSizePx);
        for (RunState state : {Idle, Running, Paused}) {
            const ImVec2 size = ImGui::CalcTextSize(runStatus(state).text);
            textSize = ImVec2(std::max(textSize.x, size.x), std::max(textSize.y, size.y));
        }
    }
    const float left = layout.statusCentre.x - HaloRadius;
    const float top = std::min(layout.statusCentre.y - HaloRadius, layout.statusText.y);
    const float right = layout.statusText.x + textSize.x;
    const float bottom = std::max(layout.statusCentre.y + HaloRadius, layout.statusText.y + textSize.y);
    return {ImVec2(left, top), ImVec2(right - left, bottom - top)};
}

CardRect deviceSelectorArea(const HeaderLayout& layout) {
    FontScope font(BodyFont, BodySizePx);
    return {layout.deviceSelector, ImVec2(layout.deviceSelectorWidth, ImGui::GetFrameHeight())};
}

float drawHeader(ImDrawList* drawList, ImVec2 windowPos, ImVec2 windowSize, const DashboardView& view,
                 DashboardActions& actions) {
    const HeaderLayout layout = measureHeader(windowPos, windowSize);

    {
        FontScope font(BodyFont, TitleSizePx);
        drawList->AddText(layout.title, palette::TextPrimary, Title);
    }
    {
        FontScope font(SmallFont, SmallSizePx);
        drawList->AddText(layout.version, palette::TextMuted, Version);
    }

    const RunStatus status = runStatus(view.runState);
    drawList->AddCircleFilled(layout.statusCentre, HaloRadius, palette::withAlpha(status.colour, HaloAlpha));
    drawList->AddCircleFilled(layout.statusCentre, statusDotRadius(view.runState, static_cast<float>(ImGui::GetTime())),
                              status.colour);
    {
        FontScope font(SmallFont, SmallSizePx);
        drawList->AddText(layout.statusText, status.colour, status.text);
    }

    {
        FontScope font(BodyFont, LinkSizePx);
        ImGui::SetCursorScreenPos(layout.link);
        if (ImGui::TextLink(MakerLink)) actions.openUrl = CORVELLE_MAKER_URL;
    }

    ImGui::SetCursorScreenPos(layout.deviceSelector);
    ImGui::SetNextItemWidth(layout.deviceSelectorWidth);
    {
        FontScope font(BodyFont, BodySizePx);
        const std::string preview = devicePreview(view.devices, view.selectedDevice);
        if (ImGui::BeginCombo("##device", preview.c_str())) {
            if (view.devices.empty()) {
                ImGui::TextDisabled("%s", NoDevice);
            } else {
                for (size_t i = 0; i < view.devices.size(); ++i) {
                    const int32_t index = static_cast<int32_t>(i);
                    ImGui::PushID(index);
                    const std::string label = deviceEntryLabel(view.devices[i]);
                    if (ImGui::Selectable(label.c_str(), index == view.selectedDevice)) actions.chosenDevice = index;
                    ImGui::PopID();
                }
            }
            ImGui::EndCombo();
        }
    }
    return layout.contentTop;
}
