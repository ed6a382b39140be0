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

constexpr float PlotLeft = 52.0f;  // room for the axis labels
constexpr float PlotTop = 38.0f;
constexpr float PlotRight = 14.0f;
constexpr float PlotBottom = 26.0f;

constexpr float TargetHeadroom = 1.2f;
constexpr float SampleHeadroom = 1.1f;
constexpr float AxisRounding = 100.0f;
constexpr float GridFraction = 0.25f;
constexpr float GridSlack = 1.0f;  // so that a top that is a multiple of the step gets its line

constexpr float CaptionRight = 14.0f;
constexpr float CaptionTop = 10.0f;
constexpr int CaptionAlpha = 190;
constexpr float KeyStart = 26.0f;  // dashed key left of the caption
constexpr float KeyEnd = 10.0f;
constexpr float KeyPitch = 5.0f;
constexpr float KeyDash = 3.0f;
constexpr float KeyY = 17.0f;
constexpr int KeyAlpha = 150;

constexpr ImU32 GridLine = IM_COL32(255, 255, 255, 14);
constexpr float LabelGap = 8.0f;
constexpr int AreaAlpha = 54;
constexpr int FadeAlpha = 170;
constexpr float TargetDash = 6.0f;
constexpr float TargetPitch = 11.0f;
constexpr int TargetAlpha = 130;
constexpr int GlowAlpha = 60;
constexpr float GlowThickness = 4.0f;
constexpr float CurveThickness = 2.0f;

}  // namespace

ChartScale chartScale(const std::vector<float>& history, float targetHz) {
    float m = TargetHeadroom * targetHz;
    for (float v : history) m = std::max(m, SampleHeadroom * v);
    const float top = std::ceil(m / AxisRounding) * AxisRounding;
    float step = std::floor(GridFraction * top / AxisRounding) * AxisRounding;
    if (!(step > 0.0f)) step = AxisRounding;
    return {top, step};
}

std::vector<float> gridValues(const ChartScale& scale) {
    std::vector<float> values;
    for (float v = 0.0f; v <= scale.top + GridSlack; v += scale.step) values.push_back(v);
    return values;
}

PlotRect historyPlotRect(const CardRect& card) {
    return {ImVec2(card.pos.x + PlotLeft, card.pos.y + PlotTop),
            ImVec2(card.pos.x + card.size.x - PlotRight, card.pos.y + card.size.y - PlotBottom)};
}

float valueToY(float value, float top, const PlotRect& plot) {
    return plot.max.y - (plot.max.y - plot.min.y) * std::min(value / top, 1.0f);
}

void drawHistoryChart(ImDrawList* drawList, const CardRect& card, const RateSnapshot& stats, RunState runState,
                      float targetHz) {
    const float x = card.pos.x;
    const float y = card.pos.y;
    drawCard(drawList, card.pos, card.size, "回报率历史（最近 30 秒）");

    if (stats.statsValid) {
        const std::string caption = targetLabel(targetHz);
        FontScope font(SmallFont, SmallSizePx);
        const float captionWidth = ImGui::CalcTextSize(caption.c_str()).x;
        const float captionLeft = x + card.size.x - CaptionRight - captionWidth;
        for (float dx = captionLeft - KeyStart; dx < captionLeft - KeyEnd; dx += KeyPitch) {
            drawList->AddLine(ImVec2(dx, y + KeyY), ImVec2(dx + KeyDash, y + KeyY),
                              palette::withAlpha(palette::Good, KeyAlpha), 1.0f);
        }
        drawList->AddText(ImVec2(captionLeft, y + CaptionTop), palette::withAlpha(palette::Good, CaptionAlpha),
                          caption.c_str());
    }

    const PlotRect plot = historyPlotRect(card);
    const float x0 = plot.min.x, y0 = plot.min.y, x1 = plot.max.x, y1 = plot.max.y;
    if (x0 >= x1 || y0 >= y1) return;

    const std::vector<float>& history = stats.history;
    const ChartScale scale = chartScale(history, targetHz);

    {
        FontScope font(SmallFont, SmallSizePx);
        for (float v : gridValues(scale)) {
            const float ly = valueToY(v, scale.top, plot);
            drawList->AddLine(ImVec2(x0, ly), ImVec2(x1, ly), GridLine, 1.0f);
            char label[32];
            std::snprintf(label, sizeof label, "%.0f", v);
            const ImVec2 size = ImGui::CalcTextSize(label);
            drawList->AddText(ImVec2(x0 - LabelGap - size.x, ly - size.y / 2.0f), palette::TextMuted, label);
        }
    }

    const size_t n = history.size();
    auto sampleX = [&](size_t i) { return x0 + static_cast<float>(i) * (x1 - x0) / static_cast<float>(n - 1); };
    if (n >= 2) {
        // Without anti-aliased fill the neighbouring quads meet without seams.
        const ImDrawListFlags savedFlags = drawList->Flags;
        drawList->Flags &= ~ImDrawListFlags_AntiAliasedFill;
        const ImU32 area = palette::withAlpha(palette::Accent, AreaAlpha);
        for (size_t i = 0; i + 1 < n; ++i) {
            const float xa = sampleX(i), xb = sampleX(i + 1);
            drawList->AddQuadFilled(ImVec2(xa, valueToY(history[i], scale.top, plot)),
                                    ImVec2(xb, valueToY(history[i + 1], scale.top, plot)), ImVec2(xb, y1),
                                    ImVec2(xa, y1), area);
        }
        drawList->Flags = savedFlags;

        const ImU32 clear = palette::withAlpha(palette::CardFill, 0);
        const ImU32 faded = palette::withAlpha(palette::CardFill, FadeAlpha);
        drawList->AddRectFilledMultiColor(plot.min, plot.max, clear, clear, faded, faded);
    }

    if (targetHz <= scale.top) {
        const float ty = valueToY(targetHz, scale.top, plot);
        const ImU32 dash = palette::withAlpha(palette::Good, TargetAlpha);
        for (float xd = x0; xd < x1; xd += TargetPitch) {
            drawList->AddLine(ImVec2(xd, ty), ImVec2(std::min(xd + TargetDash, x1), ty), dash, 1.0f);
        }
    }

    if (n >= 2) {
        std::vector<ImVec2> points(n);
        for (size_t i = 0; i < n; ++i) points[i] = ImVec2(sampleX(i), valueToY(history[i], scale.top, plot));
        drawList->AddPolyline(points.data(), static_cast<int>(n), palette::withAlpha(palette::Accent, GlowAlpha),
                              ImDrawFlags_None, GlowThickness);
        drawList->AddPolyline(points.data(), static_cast<int>(n), palette::Accent, ImDrawFlags_None, CurveThickness);
    } else {
        const char* text = runState == Running ? "移动鼠标开始采集…" : "点击「开始测试」后移动鼠标";
        FontScope font(BodyFont, BodySizePx);
        const ImVec2 size = ImGui::CalcTextSize(text);
        drawList->AddText(ImVec2(x0 + (x1 - x0 - size.x) / 2.0f, y0 + (y1 - y0 - size.y) / 2.0f), palette::TextMuted,
                          text);
    }
}
