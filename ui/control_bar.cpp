#include "ui/control_bar.h"

#include <cstdio>

#include "ui/dashboard_layout.h"
#include "ui/font_scope.h"
#include "ui/palette.h"
#include "ui/target_rate.h"
#include "ui/theme_fonts.h"

namespace {

constexpr ImVec4 StartButton(0.00f, 0.55f, 0.72f, 1.0f);
constexpr ImVec4 StartButtonHovered(0.00f, 0.65f, 0.85f, 1.0f);
constexpr const char* ShortcutHint = "快捷键：S 开始 / 继续　P 暂停　R 重置　ESC 退出";

// A button that reports a press only while enabled; a disabled one is dimmed by the library.
bool button(const char* label, ImVec2 pos, ImVec2 size, bool enabled) {
    ImGui::SetCursorScreenPos(pos);
    ImGui::BeginDisabled(!enabled);
    const bool pressed = ImGui::Button(label, size);
    ImGui::EndDisabled();
    return pressed && enabled;
}

}  // namespace

ControlStates controlStates(RunState runState) {
    return {runState == Idle ? "开始测试" : "继续", runState != Running, runState == Running, runState != Idle};
}

CardRect targetSelectorArea(const BottomBarLayout& layout) {
    FontScope font(BodyFont, BodySizePx);
    return {layout.targetSelector, ImVec2(layout.targetSelectorWidth, ImGui::GetFrameHeight())};
}

void drawControlBar(ImDrawList* drawList, ImVec2 windowPos, ImVec2 windowSize, RunState runState, DashboardState& state,
                    DashboardActions& actions) {
    const BottomBarLayout layout = layoutBottomBar(windowPos, windowSize);
    const ControlStates controls = controlStates(runState);
    FontScope font(BodyFont, BodySizePx);

    ImGui::PushStyleColor(ImGuiCol_Button, StartButton);
    ImGui::PushStyleColor(ImGuiCol_ButtonHovered, StartButtonHovered);
    const bool startPressed = button(controls.startLabel, layout.buttons[0], layout.buttonSize, controls.startEnabled);
    ImGui::PopStyleColor(2);
    if (startPressed) actions.startRequested = true;
    if (button("暂停", layout.buttons[1], layout.buttonSize, controls.pauseEnabled)) actions.pauseRequested = true;
    if (button("重置", layout.buttons[2], layout.buttonSize, controls.resetEnabled)) actions.resetRequested = true;

    ImGui::SetCursorScreenPos(layout.targetSelector);
    ImGui::SetNextItemWidth(layout.targetSelectorWidth);
    const std::string preview = targetLabel(targetRateHz(state.targetIndex));
    if (ImGui::BeginCombo("##target", preview.c_str())) {
        for (int32_t i = 0; i < TargetRateCount; ++i) {
            char label[32];
            std::snprintf(label, sizeof label, "%.0f Hz", TargetRates[i]);
            if (ImGui::Selectable(label, i == state.targetIndex)) {
                state.targetIndex = i;
                state.targetChosen = true;
            }
        }
        ImGui::EndCombo();
    }

    FontScope hintFont(SmallFont, SmallSizePx);
    drawList->AddText(layout.hint, palette::TextMuted, ShortcutHint);
}
