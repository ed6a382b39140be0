/*
 * Draws the rate history card, from the card background up to the curve. chartScale derives one
 * value axis from the target and the samples, and the grid, area, target line and curve go through
 * valueToY with that same top, so a value has the same height in all of them. Later calls paint
 * over earlier ones: grid, area, fade, target dashes, glow, curve. With fewer than two samples a
 * hint takes the place of area and curve, while grid and target line are still drawn.
 */
#include "ui/history_chart.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "ui/card.h"
#include "ui/font_scope.h"
#include "ui/palette.h"
#include "ui/target_rate.h"
#include "ui/theme_fonts.h"

namespace {

constexpr float kPlotLeft = 52.0f;  // room for the axis labels
constexpr float kPlotTop = 38.0f;
constexpr float kPlotRight = 14.0f;
constexpr float kPlotBottom = 26.0f;

constexpr float kTargetHeadroom = 1.2f;
constexpr float kSampleHeadroom = 1.1f;
constexpr float kAxisRounding = 100.0f;
constexpr float kGridFraction = 0.25f;
constexpr float kGridSlack = 1.0f;  // so that a top that is a multiple of the step gets its line

constexpr float kCaptionRight = 14.0f;
constexpr float kCaptionTop = 10.0f;
constexpr int kCaptionAlpha = 190;
constexpr float kKeyStart = 26.0f;  // dashed key left of the caption
constexpr float kKeyEnd = 10.0f;
// Start-to-start distance, so at scale 1 a key dash of 3 px is followed by a gap of 2 px.
constexpr float kKeyPitch = 5.0f;
constexpr float kKeyDash = 3.0f;
constexpr float kKeyY = 17.0f;
constexpr int kKeyAlpha = 150;

constexpr ImU32 kGridLine = IM_COL32(255, 255, 255, 14);
constexpr float kLabelGap = 8.0f;
constexpr int kAreaAlpha = 54;
constexpr int kFadeAlpha = 170;
constexpr float kTargetDash = 6.0f;
// Includes the dash itself: 6 px drawn, 5 px empty.
constexpr float kTargetPitch = 11.0f;
constexpr int kTargetAlpha = 130;
constexpr int kGlowAlpha = 60;
constexpr float kGlowThickness = 4.0f;
constexpr float kCurveThickness = 2.0f;

}  // namespace

// For a target of 1000 and a highest sample of 1300 the candidates are 1200 and 1430, so top
// becomes 1500. A quarter of that is 375, which floors to a step of 300.
ChartScale chartScale(const std::vector<float>& history, float targetHz) {
    float m = kTargetHeadroom * targetHz;
    for (float v : history) m = std::max(m, kSampleHeadroom * v);
    const float top = std::ceil(m / kAxisRounding) * kAxisRounding;
    float step = std::floor(kGridFraction * top / kAxisRounding) * kAxisRounding;
    // A top below 400 floors to a step of 0, with which the loop in gridValues would never
    // advance. The negated comparison also catches a NaN step.
    if (!(step > 0.0f)) step = kAxisRounding;
    return {top, step};
}

std::vector<float> gridValues(const ChartScale& scale) {
    std::vector<float> values;
    // Top 1500 with step 300 gives six values, the last on the top edge. Top 1400 also has step
    // 300, so its last line is at 1200 and the top edge has none.
    for (float v = 0.0f; v <= scale.top + kGridSlack; v += scale.step) values.push_back(v);
    return values;
}

// The margins are given for scale 1 and multiplied here, whereas the card's position and size are
// already in screen pixels.
PlotRect historyPlotRect(const CardRect& card, float scale) {
    return {ImVec2(card.pos.x + kPlotLeft * scale, card.pos.y + kPlotTop * scale),
            ImVec2(card.pos.x + card.size.x - kPlotRight * scale, card.pos.y + card.size.y - kPlotBottom * scale)};
}

// Screen y grows downwards, hence the subtraction from max.y: in a plot from y 100 to 300 with top
// 1500, the value 750 lands at 200. Just the upper end is clamped, and top must not be 0.
float valueToY(float value, float top, const PlotRect& plot) {
    return plot.max.y - (plot.max.y - plot.min.y) * std::min(value / top, 1.0f);
}

void drawHistoryChart(ImDrawList* drawList, const CardRect& card, const RateSnapshot& stats, RunState runState,
                      float targetHz, float scale) {
    const float x = card.pos.x;
    const float y = card.pos.y;
    drawCard(drawList, card.pos, card.size, "回报率历史（最近 30 秒）", scale);

    if (stats.statsValid) {
        const std::string caption = targetLabel(targetHz);
        FontScope font(SmallFont, kSmallSizePx);
        // Measured in the same font scope that draws the text, because right alignment needs the
        // exact width.
        const float captionWidth = ImGui::CalcTextSize(caption.c_str()).x;
        const float captionLeft = x + card.size.x - kCaptionRight * scale - captionWidth;
        const float keyY = y + kKeyY * scale;
        // At scale 1 the dashes start 26, 21, 16 and 11 px left of the caption. The last one ends
        // 8 px before the text.
        for (float dx = captionLeft - kKeyStart * scale; dx < captionLeft - kKeyEnd * scale; dx += kKeyPitch * scale) {
            drawList->AddLine(ImVec2(dx, keyY), ImVec2(dx + kKeyDash * scale, keyY),
                              palette::withAlpha(palette::Good, kKeyAlpha), scale);
        }
        drawList->AddText(ImVec2(captionLeft, y + kCaptionTop * scale),
                          palette::withAlpha(palette::Good, kCaptionAlpha), caption.c_str());
    }

    const PlotRect plot = historyPlotRect(card, scale);
    const float x0 = plot.min.x, y0 = plot.min.y, x1 = plot.max.x, y1 = plot.max.y;
    // A card smaller than its margins gives an inverted rectangle. Stopping here leaves the card,
    // and the caption if there is one, without a plot.
    if (x0 >= x1 || y0 >= y1) return;

    const std::vector<float>& history = stats.history;
    const ChartScale axis = chartScale(history, targetHz);

    {
        FontScope font(SmallFont, kSmallSizePx);
        for (float v : gridValues(axis)) {
            const float ly = valueToY(v, axis.top, plot);
            drawList->AddLine(ImVec2(x0, ly), ImVec2(x1, ly), kGridLine, scale);
            char label[32];
            std::snprintf(label, sizeof label, "%.0f", v);
            // The size places the label: its right edge stays a fixed gap left of the plot and its
            // middle sits on the grid line.
            const ImVec2 size = ImGui::CalcTextSize(label);
            drawList->AddText(ImVec2(x0 - kLabelGap * scale - size.x, ly - size.y / 2.0f), palette::TextMuted, label);
        }
    }

    const size_t n = history.size();
    // Spaces samples evenly by index, with the first at x0 and the last at x1: five samples over
    // 400 px are 100 px apart. Call it only with n >= 2, since n = 1 divides by zero and n = 0
    // wraps the unsigned n - 1.
    auto sampleX = [&](size_t i) { return x0 + static_cast<float>(i) * (x1 - x0) / static_cast<float>(n - 1); };
    if (n >= 2) {
        // Without anti-aliased fill the neighbouring quads meet without seams.
        const ImDrawListFlags savedFlags = drawList->Flags;
        drawList->Flags &= ~ImDrawListFlags_AntiAliasedFill;
        const ImU32 area = palette::withAlpha(palette::Accent, kAreaAlpha);
        // The shape under a curve is usually concave, which a convex fill cannot draw, so it is
        // split into n - 1 quads reaching down to the plot's bottom.
        for (size_t i = 0; i + 1 < n; ++i) {
            const float xa = sampleX(i), xb = sampleX(i + 1);
            drawList->AddQuadFilled(ImVec2(xa, valueToY(history[i], axis.top, plot)),
                                    ImVec2(xb, valueToY(history[i + 1], axis.top, plot)), ImVec2(xb, y1),
                                    ImVec2(xa, y1), area);
        }
        // The flags belong to the draw list, so leaving the bit cleared would also change the
        // filled shapes that are drawn after this chart.
        drawList->Flags = savedFlags;

        const ImU32 clear = palette::withAlpha(palette::CardFill, 0);
        const ImU32 faded = palette::withAlpha(palette::CardFill, kFadeAlpha);
        // The corners run clockwise from the upper left, so the card colour goes from transparent
        // at the top to alpha 170 at the bottom. It dims the area and the grid lines already
        // drawn; target and curve come later and keep their strength.
        drawList->AddRectFilledMultiColor(plot.min, plot.max, clear, clear, faded, faded);
    }

    // The headroom in chartScale makes this true for a positive target. A target above the axis
    // would otherwise be pinned to the top edge by valueToY and read as a wrong value.
    if (targetHz <= axis.top) {
        const float ty = valueToY(targetHz, axis.top, plot);
        const ImU32 dash = palette::withAlpha(palette::Good, kTargetAlpha);
        for (float xd = x0; xd < x1; xd += kTargetPitch * scale) {
            // The last dash is cut at x1 so that it does not stick out of the plot.
            drawList->AddLine(ImVec2(xd, ty), ImVec2(std::min(xd + kTargetDash * scale, x1), ty), dash, scale);
        }
    }

    if (n >= 2) {
        std::vector<ImVec2> points(n);
        for (size_t i = 0; i < n; ++i) points[i] = ImVec2(sampleX(i), valueToY(history[i], axis.top, plot));
        // The wide translucent line goes first, so that the thin opaque one covers its middle and
        // leaves a soft rim on both sides.
        drawList->AddPolyline(points.data(), static_cast<int>(n), palette::withAlpha(palette::Accent, kGlowAlpha),
                              ImDrawFlags_None, kGlowThickness * scale);
        drawList->AddPolyline(points.data(), static_cast<int>(n), palette::Accent, ImDrawFlags_None,
                              kCurveThickness * scale);
    } else {
        // One sample has no extent in x, so it gets the hint just like an empty history. The
        // wording depends on whether a test is already running.
        const char* text = runState == Running ? "移动鼠标开始采集…" : "点击「开始测试」后移动鼠标";
        FontScope font(BodyFont, kBodySizePx);
        const ImVec2 size = ImGui::CalcTextSize(text);
        drawList->AddText(ImVec2(x0 + (x1 - x0 - size.x) / 2.0f, y0 + (y1 - y0 - size.y) / 2.0f), palette::TextMuted,
                          text);
    }
}
