#pragma once

#include <array>
#include <string>

#include <imgui.h>

#include "engine/rate_snapshot.h"
#include "ui/dashboard_layout.h"

struct QualityRow {
    const char* label;
    std::string value;
    ImU32 colour;
};

// Base interval, jitter, abnormal share and stability as the card shows them.
std::array<QualityRow, 4> qualityRows(const RateSnapshot& stats);

void drawSignalQuality(ImDrawList* drawList, const CardRect& card, const RateSnapshot& stats, float scale);
