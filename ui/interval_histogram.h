#pragma once

#include <string>

#include <imgui.h>

#include "engine/rate_snapshot.h"
#include "ui/dashboard_layout.h"

// The abnormal limit (kAbnormalIntervalFactor × the base interval) expressed in bins.
float abnormalLimitBins(float medianIntervalUs, float binWidthUs);

// Bars below the abnormal limit are Accent, from it on Warn (both at alpha 220).
ImU32 histogramBarColour(int bin, float limitBins);

// Axis label of a bin edge in µs: "0", else milliseconds with two decimals ("1.00ms").
std::string intervalLabel(float valueUs);

// Left edge of a label centred on centreX, kept inside [x0, x1 - width] (the right bound first).
float clampLabelLeft(float centreX, float width, float x0, float x1);

// One bar of the chart: a bin with count c of the plot (x0, y0)-(x1, y1); peak is at least 1.
// The gap between bars and the least height follow the display scale.
struct BarRect {
    ImVec2 min;
    ImVec2 max;
};
BarRect histogramBarRect(int bin, int binCount, float count, float peak, ImVec2 plotMin, ImVec2 plotMax, float scale);

// Plot rectangle of the distribution card.
ImVec2 distributionPlotMin(const CardRect& card, float scale);
ImVec2 distributionPlotMax(const CardRect& card, float scale);

// Bar chart of the recent report intervals, with the base interval marked.
void drawIntervalHistogram(ImDrawList* drawList, const CardRect& card, const RateSnapshot& stats, float scale);
