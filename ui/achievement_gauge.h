#pragma once

#include <imgui.h>

#include "engine/rate_snapshot.h"
#include "ui/dashboard.h"
#include "ui/dashboard_layout.h"
#include "ui/dashboard_state.h"

// Share of the 270° ring that is coloured: the achievement, capped at a full ring.
float gaugeFill(float achievement);

// Pixel size for the percentage: 38 px unless the text measured at 38 px would not fit in
// 84 × 84 px; then scaled down to fit, never below 15 px.
float percentageSizePx(ImVec2 measuredAt38);

// The ring comparing the held rate with the target, with the percentage in its middle.
void drawAchievementGauge(ImDrawList* drawList, const CardRect& card, const RateSnapshot& stats, RunState runState,
                          float targetHz, DashboardState& state, double now);
