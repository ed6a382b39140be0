/*
 * Lays out and draws the bottom bar: three buttons, the target selector and the shortcut hint.
 * Button presses are only noted as flags in DashboardActions for the caller, while a picked target
 * is written straight into DashboardState. The layout is measured anew on each draw.
 */
#include "ui/control_bar.h"

#include <algorithm>
#include <cstdio>

#include "ui/dashboard_layout.h"
#include "ui/font_scope.h"
#include "ui/palette.h"
#include "ui/selector.h"
#include "ui/target_rate.h"
#include "ui/theme_fonts.h"

namespace {

constexpr ImVec4 kStartButton(0.00f, 0.55f, 0.72f, 1.0f);
constexpr ImVec4 kStartButtonHovered(0.00f, 0.65f, 0.85f, 1.0f);
constexpr const char* kShortcutHint = "快捷键：S 开始 / 继续　P 暂停　R 重置　ESC 退出";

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
    // Idle offers only the start button, Running only pause and reset; any other state offers "继续"
    // and reset.
    return {runState == Idle ? "开始测试" : "继续", runState != Running, runState == Running, runState != Idle};
}

BottomBarLayout measureBottomBar(ImVec2 windowPos, ImVec2 windowSize, float scale) {
    FontScope font(BodyFont, kBodySizePx);
    float longest = 0.0f;
    // Measures every target's label, not just the chosen one, so the selector keeps its width when
    // the choice changes. The font must be the one the selector is drawn with.
    for (float rateHz : TargetRates) longest = std::max(longest, ImGui::CalcTextSize(targetLabel(rateHz).c_str()).x);
    const float width =
        selectorWidth(kTargetSelectorWidth * scale, kTargetSelectorMaxWidth * scale, longest, selectorChrome());
    return layoutBottomBar(windowPos, windowSize, width, scale);
}

CardRect targetSelectorArea(const BottomBarLayout& layout) {
    // GetFrameHeight depends on the current font, so the body font has to be active for the area
    // to match the drawn selector.
    FontScope font(BodyFont, kBodySizePx);
    return {layout.targetSelector, ImVec2(layout.targetSelectorWidth, ImGui::GetFrameHeight())};
}

void drawControlBar(ImDrawList* drawList, ImVec2 windowPos, ImVec2 windowSize, RunState runState, DashboardState& state,
                    DashboardActions& actions, float scale) {
    const BottomBarLayout layout = measureBottomBar(windowPos, windowSize, scale);
    const ControlStates controls = controlStates(runState);
    FontScope font(BodyFont, kBodySizePx);

    ImGui::PushStyleColor(ImGuiCol_Button, kStartButton);
    ImGui::PushStyleColor(ImGuiCol_ButtonHovered, kStartButtonHovered);
    const bool startPressed = button(controls.startLabel, layout.buttons[0], layout.buttonSize, controls.startEnabled);
    // Must match the two pushes above, or the start button's colours would leak into the other
    // buttons.
    ImGui::PopStyleColor(2);
    if (startPressed) actions.startRequested = true;
    if (button("暂停", layout.buttons[1], layout.buttonSize, controls.pauseEnabled)) actions.pauseRequested = true;
    if (button("重置", layout.buttons[2], layout.buttonSize, controls.resetEnabled)) actions.resetRequested = true;

    ImGui::SetCursorScreenPos(layout.targetSelector);
    ImGui::SetNextItemWidth(layout.targetSelectorWidth);
    // The text gets only the width left after the selector's chrome.
    const std::string preview =
        fitText(targetLabel(targetRateHz(state.targetIndex)), layout.targetSelectorWidth - selectorChrome());
    if (ImGui::BeginCombo("##target", preview.c_str())) {
        for (int32_t i = 0; i < kTargetRateCount; ++i) {
            char label[32];
            std::snprintf(label, sizeof label, "%.0f Hz", TargetRates[i]);
            // Clicking the target already selected also counts as a choice and sets targetChosen.
            if (ImGui::Selectable(label, i == state.targetIndex)) {
                state.targetIndex = i;
                state.targetChosen = true;
            }
        }
        // ImGui requires EndCombo only when BeginCombo returned true, so it stays inside the
        // branch.
        ImGui::EndCombo();
    }

    FontScope hintFont(SmallFont, kSmallSizePx);
    drawList->AddText(layout.hint, palette::TextMuted, kShortcutHint);
}
