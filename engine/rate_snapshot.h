#pragma once

#include <cstdint>
#include <vector>

// An interval longer than this many base (median) intervals is abnormal: a missed or late
// report. The engine counts them; the dashboard marks the histogram's bins from there on.
constexpr float kAbnormalIntervalFactor = 1.5f;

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
    float quality = 0.0f;        // 0..1
    int32_t abnormalCount = 0;   // intervals above kAbnormalIntervalFactor x the median
    float abnormalRatio = 0.0f;  // 0..1
};
