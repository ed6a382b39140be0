#pragma once

#include <cstdint>
#include <string>

#include "engine/standard_rates.h"

// The rates a mouse is commonly set to, in Hz; the target is one of them.
constexpr int32_t kTargetRateCount = static_cast<int32_t>(kStandardRateCount);
constexpr float TargetRates[kTargetRateCount] = {
    static_cast<float>(kStandardRatesHz[0]), static_cast<float>(kStandardRatesHz[1]),
    static_cast<float>(kStandardRatesHz[2]), static_cast<float>(kStandardRatesHz[3]),
    static_cast<float>(kStandardRatesHz[4]), static_cast<float>(kStandardRatesHz[5]),
    static_cast<float>(kStandardRatesHz[6])};
static_assert(kStandardRateCount == 7, "TargetRates lists every standard rate");

// Index of the entry nearest to rateHz; on equal distance the lower rate wins.
int32_t nearestTargetIndex(float rateHz);

// The target index for this frame: follows the measured base rate until the user has picked a
// target, and keeps the current one while there is no base rate.
int32_t automaticTargetIndex(int32_t currentIndex, bool targetChosen, float baseRateHz);

// The rate at an index, clamped into the table.
float targetRateHz(int32_t index);

// "目标 1000 Hz": the target as the cards and the target selector name it.
std::string targetLabel(float targetHz);
