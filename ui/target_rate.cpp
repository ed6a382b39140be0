/*
 * Picks a target by index into the ascending TargetRates table, then turns that index into a rate
 * and its label.
 */
#include "ui/target_rate.h"

#include <cmath>
#include <cstdio>

int32_t nearestTargetIndex(float rateHz) {
    int32_t best = 0;
    float bestDistance = std::fabs(TargetRates[0] - rateHz);
    for (int32_t i = 1; i < kTargetRateCount; ++i) {
        // Distance is in plain Hz, not a ratio: 1400 is 400 from 1000 and 600 from 2000, giving
        // index 3.
        const float distance = std::fabs(TargetRates[i] - rateHz);
        if (distance < bestDistance) {  // strictly nearer: a tie keeps the lower rate
            best = i;
            bestDistance = distance;
        }
    }
    return best;
}

int32_t automaticTargetIndex(int32_t currentIndex, bool targetChosen, float baseRateHz) {
    if (!targetChosen && baseRateHz > 0.0f) return nearestTargetIndex(baseRateHz);
    // Passed back unclamped; targetRateHz does the bounding.
    return currentIndex;
}

float targetRateHz(int32_t index) {
    if (index < 0) index = 0;
    if (index >= kTargetRateCount) index = kTargetRateCount - 1;
    return TargetRates[index];
}

std::string targetLabel(float targetHz) {
    char text[48];
    // Rounds to whole Hz; longer text would be cut to fit, still terminated.
    std::snprintf(text, sizeof text, "目标 %.0f Hz", targetHz);
    return text;
}
