/*
 * Draws the distribution of report intervals as one bar per histogram bin, then the base
 * interval's marker, then the axis labels. Horizontal positions are worked out in bins and
 * multiplied by the bar width, so a time in µs is first divided by binWidthUs. The early return in
 * drawIntervalHistogram keeps the divisions by bin count and bin width valid for everything after
 * it.
 */
#include "ui/interval_histogram.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>

#include "ui/card.h"
#include "ui/font_scope.h"
#include "ui/palette.h"
#include "ui/theme_fonts.h"

namespace {

constexpr float kPlotLeft = 12.0f;
constexpr float kPlotTop = 40.0f;
constexpr float kPlotRight = 12.0f;  // the plot ends at x + 328 of a 340 px card
constexpr float kPlotBottom = 30.0f;

constexpr int kBarAlpha = 220;
constexpr float kBarGap = 1.0f;  // each side, so 2 px between neighbours
constexpr float kMinBarHeight = 1.0f;
constexpr float kBarRounding = 2.0f;
constexpr int kMarkerAlpha = 45;
constexpr int kLabelEvery = 10;  // bins 0, 10 and 20
constexpr float kLabelGap = 6.0f;

}  // namespace

// The result keeps its fraction. With a median of 1000 µs and bins of 100 µs the median is at bin
// 10 and the limit at 10 times the factor.
float abnormalLimitBins(float medianIntervalUs, float binWidthUs) {
    return kAbnormalIntervalFactor * medianIntervalUs / binWidthUs;
}

// A bin is judged by its left edge: with a limit of 15.5, bin 15 is still Accent although half of
// it lies beyond, and bin 16 is Warn.
ImU32 histogramBarColour(int bin, float limitBins) {
    return palette::withAlpha(static_cast<float>(bin) < limitBins ? palette::Accent : palette::Warn, kBarAlpha);
}

std::string intervalLabel(float valueUs) {
    if (valueUs == 0.0f) return "0";
    char text[32];
    std::snprintf(text, sizeof text, "%.2fms", valueUs / 1000.0f);
    return text;
}

// When the label is wider than the range, the last step wins and the text starts at x0. With x0 =
// 12, x1 = 328 and a 20 px label centred on 12, left goes from 2 to 12.
float clampLabelLeft(float centreX, float width, float x0, float x1) {
    float left = centreX - width / 2.0f;
    left = std::min(left, x1 - width);
    left = std::max(left, x0);
    return left;
}

// Bin 2 of 30 in a 300 px wide plot covers 20 to 30 px and is drawn from 21 to 29 at scale 1. A
// count of 1 against a peak of 1000 would be a fraction of a pixel high, so the least height keeps
// it visible. Neither binCount nor peak may be 0.
BarRect histogramBarRect(int bin, int binCount, float count, float peak, ImVec2 plotMin, ImVec2 plotMax, float scale) {
    const float barWidth = (plotMax.x - plotMin.x) / static_cast<float>(binCount);
    const float height = count / peak * (plotMax.y - plotMin.y);
    return {ImVec2(plotMin.x + static_cast<float>(bin) * barWidth + kBarGap * scale,
                   plotMax.y - std::max(kMinBarHeight * scale, height)),
            ImVec2(plotMin.x + static_cast<float>(bin + 1) * barWidth - kBarGap * scale, plotMax.y)};
}

ImVec2 distributionPlotMin(const CardRect& card, float scale) {
    return ImVec2(card.pos.x + kPlotLeft * scale, card.pos.y + kPlotTop * scale);
}

ImVec2 distributionPlotMax(const CardRect& card, float scale) {
    return ImVec2(card.pos.x + card.size.x - kPlotRight * scale, card.pos.y + card.size.y - kPlotBottom * scale);
}

void drawIntervalHistogram(ImDrawList* drawList, const CardRect& card, const RateSnapshot& stats, float scale) {
    drawCard(drawList, card.pos, card.size, "报告间隔分布", scale);
    const ImVec2 plotMin = distributionPlotMin(card, scale);
    const ImVec2 plotMax = distributionPlotMax(card, scale);
    const float x0 = plotMin.x, y0 = plotMin.y, x1 = plotMax.x, y1 = plotMax.y;

    FontScope font(SmallFont, kSmallSizePx);
    // A zero bin width would put every edge at 0 and the limit at infinity: nothing to show yet.
    if (stats.histogram.empty() || stats.medianIntervalUs <= 0.0f || stats.binWidthUs <= 0.0f || x0 >= x1 || y0 >= y1) {
        const char* text = "采样中…";
        const ImVec2 size = ImGui::CalcTextSize(text);
        drawList->AddText(ImVec2(x0 + (x1 - x0 - size.x) / 2.0f, y0 + (y1 - y0 - size.y) / 2.0f), palette::TextMuted,
                          text);
        return;
    }

    const int n = static_cast<int>(stats.histogram.size());
    const float barWidth = (x1 - x0) / static_cast<float>(n);
    // Starting at 1 keeps the division by peak valid when all bins are zero.
    uint32_t peak = 1;
    for (int32_t count : stats.histogram) peak = std::max(peak, static_cast<uint32_t>(count));
    const float limit = abnormalLimitBins(stats.medianIntervalUs, stats.binWidthUs);

    for (int i = 0; i < n; ++i) {
        const int32_t count = stats.histogram[static_cast<size_t>(i)];
        // Must come before the bar is built, because the least height would give an empty bin a
        // visible stub.
        if (count <= 0) continue;
        const BarRect bar =
            histogramBarRect(i, n, static_cast<float>(count), static_cast<float>(peak), plotMin, plotMax, scale);
        drawList->AddRectFilled(bar.min, bar.max, histogramBarColour(i, limit), kBarRounding * scale,
                                ImDrawFlags_RoundCornersTop);
    }

    // A median of 1000 µs in bins of 100 µs is 10 bar widths right of x0. A marker on or beyond a
    // plot edge is left out.
    const float markerX = x0 + (stats.medianIntervalUs / stats.binWidthUs) * barWidth;
    if (x0 < markerX && markerX < x1) {
        drawList->AddLine(ImVec2(markerX, y0), ImVec2(markerX, y1),
                          palette::withAlpha(palette::TextPrimary, kMarkerAlpha), scale);
    }

    for (int i = 0; i < n; i += kLabelEvery) {
        const std::string label = intervalLabel(static_cast<float>(i) * stats.binWidthUs);
        const float width = ImGui::CalcTextSize(label.c_str()).x;
        // A label is centred on its bin's left edge, not on the bar's middle, since its text is
        // that edge's time. For bin 0 half the label would fall outside the plot, and the clamp
        // moves it in.
        const float left = clampLabelLeft(x0 + static_cast<float>(i) * barWidth, width, x0, x1);
        drawList->AddText(ImVec2(left, y1 + kLabelGap * scale), palette::TextMuted, label.c_str());
    }
}
