#pragma once

#include <cstdint>
#include <vector>

// The engine's published results for one frame: a self-contained value copy, taken in one
// hold of the engine's lock, so that everything one frame shows belongs to the same moment.
struct RateSnapshot {
    float currentHz = 0.0f;
    float maxHz = 0.0f;
    float minHz = 0.0f;
    float averageHz = 0.0f;
    bool statsValid = false;
    std::vector<float> history;      // Hz, oldest first, at most 600 samples
    std::vector<int32_t> histogram;  // empty or exactly 25 bin counts
    float binWidthUs = 0.0f;
    float medianIntervalUs = 0.0f;
    float baseRateHz = 0.0f;
    float jitterUs = 0.0f;
    float quality = 0.0f;            // 0..1
    int32_t abnormalCount = 0;
    float abnormalRatio = 0.0f;      // 0..1
};
