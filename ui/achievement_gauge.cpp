/*
 * Draws the card that shows a rate's achievement as an arc over a track, with the percentage in
 * the middle and the target's label below. A readout that is not live gets a muted colour and
 * "--", but its arc still follows its achievement. Positions and thicknesses are given for scale 1
 * and multiplied by `scale` when drawn, while font sizes go to FontScope unscaled.
 */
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

constexpr float kPi = 3.14159265358979323846f;
// Screen y points down, so angles grow clockwise: the ring starts at 135° and ends at 135° + 270°
// = 405°, which is 45°, down-right.
constexpr float kRingStart = 3.0f * kPi / 4.0f;  // down-left, running clockwise on screen
constexpr float kRingSweep = 3.0f * kPi / 2.0f;  // 270°, open at the bottom
constexpr float kRingCentreX = 170.0f;
constexpr float kRingCentreY = 104.0f;
constexpr float kRingRadius = 56.0f;
constexpr int kRingSegments = 64;
constexpr float kRingThickness = 11.0f;
constexpr float kGlowThickness = 18.0f;
constexpr int kGlowAlpha = 55;
constexpr float kMinVisibleFill = 0.001f;

constexpr float kPercentSizePx = 38.0f;
constexpr float kPercentMinSizePx = 15.0f;
constexpr float kPercentBox = 84.0f;  // fits inside the ring
constexpr float kTargetTop = 172.0f;

// Builds the arc in the draw list's own path buffer. It is cleared first so that leftover points
// do not join the arc, and again afterwards because AddPolyline does not empty it.
void strokeArc(ImDrawList* drawList, ImVec2 centre, float radius, float from, float to, ImU32 colour, float thickness) {
    drawList->PathClear();
    drawList->PathArcTo(centre, radius, from, to, kRingSegments);
    drawList->AddPolyline(drawList->_Path.Data, drawList->_Path.Size, colour, ImDrawFlags_None, thickness);
    drawList->PathClear();
}

}  // namespace

float gaugeFill(float achievement) {
    // Caps only the top: 1.3 becomes 1, while a negative value passes through and is dropped by
    // the kMinVisibleFill test.
    return std::min(1.0f, achievement);
}

// At scale 1, text measuring 105 × 38 gives a fit of 84 / 105 = 0.8 and a size of 30.4 px; text
// 420 wide would give 7.6 and is raised to 15. An empty measurement skips the division.
float percentageSizePx(ImVec2 measuredAt38, float scale) {
    if (measuredAt38.x > 0.0f && measuredAt38.y > 0.0f) {
        const float box = kPercentBox * scale;
        const float fit = std::min(box / measuredAt38.x, box / measuredAt38.y);
        if (fit < 1.0f) return std::max(kPercentMinSizePx, kPercentSizePx * fit);
    }
    return kPercentSizePx;
}

void drawAchievementGauge(ImDrawList* drawList, const CardRect& card, const RateReadout& readout, float scale) {
    const float x = card.pos.x;
    const float y = card.pos.y;

    drawCard(drawList, card.pos, card.size, "达成率", scale);
    const ImU32 colour = readout.live ? gradeColour(readout.achievement) : palette::TextMuted;
    const ImVec2 centre(x + kRingCentreX * scale, y + kRingCentreY * scale);
    const float radius = kRingRadius * scale;

    strokeArc(drawList, centre, radius, kRingStart, kRingStart + kRingSweep, palette::GaugeTrack,
              kRingThickness * scale);
    const float fill = gaugeFill(readout.achievement);
    if (fill > kMinVisibleFill) {
        const float end = kRingStart + fill * kRingSweep;
        // The wide, faint glow goes down first so that the solid arc lies on top of it.
        strokeArc(drawList, centre, radius, kRingStart, end, palette::withAlpha(colour, kGlowAlpha),
                  kGlowThickness * scale);
        strokeArc(drawList, centre, radius, kRingStart, end, colour, kRingThickness * scale);
    }

    char percent[32];
    if (readout.live) {
        // Not capped like the ring: 1.3 reads "130%" beside a full arc.
        std::snprintf(percent, sizeof percent, "%.0f%%", readout.achievement * 100.0f);
    } else {
        std::snprintf(percent, sizeof percent, "--");
    }
    ImVec2 measured;
    {
        FontScope font(HeadingFont, kPercentSizePx);
        measured = ImGui::CalcTextSize(percent);
    }
    {
        // Centring needs the extent at the final size, so the text is measured a second time.
        FontScope font(HeadingFont, percentageSizePx(measured, scale));
        const ImVec2 size = ImGui::CalcTextSize(percent);
        drawList->AddText(ImVec2(centre.x - size.x / 2.0f, centre.y - size.y / 2.0f), colour, percent);
    }

    const std::string target = targetLabel(readout.targetHz);
    {
        FontScope font(SmallFont, kSmallSizePx);
        const float width = ImGui::CalcTextSize(target.c_str()).x;
        drawList->AddText(ImVec2(x + (card.size.x - width) / 2.0f, y + kTargetTop * scale), palette::TextLabel,
                          target.c_str());
    }
}
