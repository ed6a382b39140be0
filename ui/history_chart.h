#pragma once

#include <vector>

#include <imgui.h>

#include "engine/rate_snapshot.h"
#include "ui/dashboard.h"
#include "ui/dashboard_layout.h"

// The value axis of the chart: from 0 to `top`, with grid lines every `step`.
struct ChartScale {
    float top;
    float step;
};

// The target with 20 % headroom and every sample with 10 % headroom, rounded up to a whole
// hundred hertz; the grid step is a quarter of that, in whole hundreds, at least 100.
ChartScale chartScale(const std::vector<float>& history, float targetHz);

// The values at which grid lines are drawn: 0, step, 2 step ... up to top (+1 Hz of slack).
std::vector<float> gridValues(const ChartScale& scale);

// Plot rectangle of a history card: corners (x0, y0) and (x1, y1).
struct PlotRect {
    ImVec2 min;
    ImVec2 max;
};
PlotRect historyPlotRect(const CardRect& card, float scale);

// Height on screen of a value: 0 at the bottom, `top` at the top; values above stick to the top.
float valueToY(float value, float top, const PlotRect& plot);

// Rate over the last 30 seconds, with the target as a dashed line.
void drawHistoryChart(ImDrawList* drawList, const CardRect& card, const RateSnapshot& stats, RunState runState,
                      float targetHz, float scale);
