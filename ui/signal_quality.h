#pragma once

#include <array>
#include <string>

#include <imgui.h>

#include "engine/rate_snapshot.h"
#include "ui/dashboard.h"
#include "ui/dashboard_layout.h"

struct QualityRow {
    const char* label;
    std::string value;
    ImU32 colour;
};

// Base interval, jitter, abnormal share and stability as the card shows them.
std::array<QualityRow, 4> qualityRows(const RateSnapshot& stats);

// The fifth row, "漏报 / 迟到": the live verdict's counts, red when more than 0.1 % of the
// reports are missing, amber when more than 5 % came late.
QualityRow verdictRow(const LiveVerdict& verdict);

// What hovering the fifth row explains.
extern const char* const kVerdictTooltip;

void drawSignalQuality(ImDrawList* drawList, const CardRect& card, const RateSnapshot& stats, float scale,
                       const LiveVerdict& verdict = LiveVerdict());
