#pragma once

#include <imgui.h>

#include "ui/dashboard_layout.h"
#include "ui/rate_readouts.h"

// Share of the 270° ring that is coloured: the achievement, capped at a full ring.
float gaugeFill(float achievement);

// Pixel size (before the fonts' scale) for the percentage: 38 px unless the text measured at
// 38 px would not fit in 84 × 84 px (both scaled by `scale`); then made smaller to fit, never
// below 15 px.
float percentageSizePx(ImVec2 measuredAt38, float scale);

// The ring comparing the held rate with the target, with the percentage in its middle.
void drawAchievementGauge(ImDrawList* drawList, const CardRect& card, const RateReadout& readout, float scale);
