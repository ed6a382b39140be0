#include "ui/achievement_gauge.h"

#include <algorithm>
#include <cstdio>

#include "ui/card.h"
#include "ui/font_scope.h"
#include "ui/palette.h"
#include "ui/rate_readouts.h"
#include "ui/target_rate.h"
#include "ui/theme_fonts.h"

namespace {

constexpr float Pi = 3.14159265358979323846f;
constexpr float RingStart = 3.0f * Pi / 4.0f;  // down-left, running clockwise on screen
constexpr float RingSweep = 3.0f * Pi / 2.0f;  // 270°, open at the bottom
constexpr float RingCentreX = 170.0f;
constexpr float RingCentreY = 104.0f;
constexpr float RingRadius = 56.0f;
constexpr int RingSegments = 64;
constexpr float RingThickness = 11.0f;
constexpr float GlowThickness = 18.0f;
constexpr int GlowAlpha = 55;
constexpr float MinVisibleFill = 0.001f;

constexpr float PercentSizePx = 38.0f;
constexpr float PercentMinSizePx = 15.0f;
constexpr float PercentBox = 84.0f;  // fits inside the ring
constexpr float TargetTop = 172.0f;

void strokeArc(ImDrawList* drawList, ImVec2 centre, float from, float to, ImU32 colour, float thickness) {
    drawList->PathClear();
    drawList->PathArcTo(centre, RingRadius, from, to, RingSegments);
    drawList->AddPolyline(drawList->_Path.Data, drawList->_Path.Size, colour, ImDrawFlags_None, thickness);
    drawList->PathClear();
}

}  // namespace

float gaugeFill(float achievement) {
    return std::min(1.0f, achievement);
}

float percentageSizePx(ImVec2 measuredAt38) {
    if (measuredAt38.x > 0.0f && measuredAt38.y > 0.0f) {
        const float scale = std::min(PercentBox / measuredAt38.x, PercentBox / measuredAt38.y);
        if (scale < 1.0f) return std::max(PercentMinSizePx, PercentSizePx * scale);
    }
    return PercentSizePx;
}

void drawAchievementGauge(ImDrawList* drawList, const CardRect& card, const RateSnapshot& stats, RunState runState,
                          float targetHz, DashboardState& state, double now) {
    // Same inputs as the current-rate card in this frame, so the same held rate.
    updateHeldRate(state.heldRateHz, state.heldAt, stats.currentHz, now);
    const float achievement = achievementOf(state.heldRateHz, targetHz);
    const bool live = isLive(runState, state.heldRateHz);
    const float x = card.pos.x;
    const float y = card.pos.y;

    drawCard(drawList, card.pos, card.size, "达成率");
    const ImU32 colour = live ? gradeColour(achievement) : palette::TextMuted;
    const ImVec2 centre(x + RingCentreX, y + RingCentreY);

    strokeArc(drawList, centre, RingStart, RingStart + RingSweep, palette::GaugeTrack, RingThickness);
    const float fill = gaugeFill(achievement);
    if (fill > MinVisibleFill) {
        const float end = RingStart + fill * RingSweep;
        strokeArc(drawList, centre, RingStart, end, palette::withAlpha(colour, GlowAlpha), GlowThickness);
        strokeArc(drawList, centre, RingStart, end, colour, RingThickness);
    }

    char percent[32];
    if (live) {
        std::snprintf(percent, sizeof percent, "%.0f%%", achievement * 100.0f);
    } else {
        std::snprintf(percent, sizeof percent, "--");
    }
    ImVec2 measured;
    {
        FontScope font(HeadingFont, PercentSizePx);
        measured = ImGui::CalcTextSize(percent);
    }
    {
        FontScope font(HeadingFont, percentageSizePx(measured));
        const ImVec2 size = ImGui::CalcTextSize(percent);
        drawList->AddText(ImVec2(centre.x - size.x / 2.0f, centre.y - size.y / 2.0f), colour, percent);
    }

    const std::string target = targetLabel(targetHz);
    {
        FontScope font(SmallFont, SmallSizePx);
        const float width = ImGui::CalcTextSize(target.c_str()).x;
        drawList->AddText(ImVec2(x + (card.size.x - width) / 2.0f, y + TargetTop), palette::TextLabel, target.c_str());
    }
}
