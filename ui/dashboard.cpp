/*
 * Builds one frame of the full-window dashboard and returns what the user asked for in it. Content
 * flows downwards: the header and then the notice each return the y at which the next part may
 * start, and the card grid fills what remains above the bottom bar. The caller's state carries the
 * target and the held rate from frame to frame, while requests are gathered in an actions value
 * that starts at its defaults on each call.
 */
#include "ui/dashboard.h"

#include "ui/achievement_gauge.h"
#include "ui/control_bar.h"
#include "ui/dashboard_header.h"
#include "ui/dashboard_layout.h"
#include "ui/history_chart.h"
#include "ui/interval_histogram.h"
#include "ui/notice_panel.h"
#include "ui/palette.h"
#include "ui/rate_readouts.h"
#include "ui/signal_quality.h"
#include "ui/target_rate.h"
#include "ui/theme_fonts.h"

namespace {

constexpr ImGuiWindowFlags kRootWindowFlags = ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize |
                                              ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoScrollbar |
                                              ImGuiWindowFlags_NoScrollWithMouse | ImGuiWindowFlags_NoBackground |
                                              ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoBringToFrontOnFocus;

}  // namespace

DashboardActions drawDashboard(const DashboardView& view, DashboardState& state) {
    DashboardActions actions;
    const float scale = displayScale();
    // Settled before the target is read below, so the automatic choice already counts in this
    // frame.
    state.targetIndex = automaticTargetIndex(state.targetIndex, state.targetChosen, view.stats.baseRateHz);
    // Cards drawn this frame use this target even if the selector changes it below.
    const float targetHz = targetRateHz(state.targetIndex);

    const ImGuiViewport* viewport = ImGui::GetMainViewport();
    ImGui::SetNextWindowPos(viewport->WorkPos, ImGuiCond_Always, ImVec2(0.0f, 0.0f));
    ImGui::SetNextWindowSize(viewport->WorkSize);
    // ImGui takes the padding in Begin, so the zero value is popped right after it and popups
    // opened later keep the normal padding.
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0.0f, 0.0f));
    ImGui::Begin("##root", nullptr, kRootWindowFlags);
    ImGui::PopStyleVar();

    ImDrawList* drawList = ImGui::GetWindowDrawList();
    const ImVec2 pos = ImGui::GetWindowPos();
    const ImVec2 size = ImGui::GetWindowSize();
    // The window has no background of its own, so this fill must come before all other drawing.
    drawList->AddRectFilled(pos, ImVec2(pos.x + size.x, pos.y + size.y), palette::Background);

    float top = drawHeader(drawList, pos, size, view, actions, scale);
    top = drawNoticePanel(drawList, pos, top, view.noticeKind, view.noticeTitle, view.noticeDetail, scale,
                          view.noticeLink, &actions.noticeLinkPressed);

    const DashboardGrid grid = layoutGrid(pos, size, top, scale);
    // With no room for the grid no readout is taken, yet the header and bottom bar are still
    // drawn.
    if (grid.visible) {
        // Columns that take their minimum heights run on under the bottom bar: they end at its
        // top edge rather than drawing their texts under the buttons and the hint.
        drawList->PushClipRect(ImVec2(pos.x, top), ImVec2(pos.x + size.x, pos.y + size.y - kBottomBarHeight * scale),
                               true);
        // Once per frame, for both the big number and the gauge.
        const RateReadout readout =
            takeRateReadout(state, view.stats.currentHz, view.runState, targetHz, ImGui::GetTime());
        drawCurrentRateCard(drawList, grid.currentRate, readout, scale);
        drawHistoryChart(drawList, grid.history, view.stats, view.runState, targetHz, scale);
        drawStatisticsCards(drawList, grid.statistics, view.stats, scale);
        drawAchievementGauge(drawList, grid.achievement, readout, scale);
        drawIntervalHistogram(drawList, grid.distribution, view.stats, scale);
        drawSignalQuality(drawList, grid.quality, view.stats, scale, view.verdict);
        drawList->PopClipRect();
    }

    // Comes after PopClipRect, since the clip ends at this bar's top edge and would cut it away.
    drawControlBar(drawList, pos, size, view.runState, state, actions, scale);

    ImGui::End();
    return actions;
}
