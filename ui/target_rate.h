#pragma once

#include <cstdint>
#include <string>

// The rates a mouse is commonly set to, in Hz; the target is one of them.
constexpr int32_t kTargetRateCount = 7;
constexpr float TargetRates[kTargetRateCount] = {125.0f, 250.0f, 500.0f, 1000.0f, 2000.0f, 4000.0f, 8000.0f};

// Index of the entry nearest to rateHz; on equal distance the lower rate wins.
int32_t nearestTargetIndex(float rateHz);

// The target index for this frame: follows the measured base rate until the user has picked a
// target, and keeps the current one while there is no base rate.
int32_t automaticTargetIndex(int32_t currentIndex, bool targetChosen, float baseRateHz);

// The rate at an index, clamped into the table.
float targetRateHz(int32_t index);

// "目标 1000 Hz": the target as the cards and the target selector name it.
std::string targetLabel(float targetHz);
