#pragma once

#include <cstdint>

// What the dashboard remembers from one frame to the next. The caller owns it and hands it to
// every drawDashboard call (main thread only).
struct DashboardState {
    int32_t targetIndex = 3;    // into TargetRates; 3 is 1000 Hz
    bool targetChosen = false;  // the user picked a target: no more automatic choice
    float heldRateHz = 0.0f;    // the current rate as displayed
    double heldAt = -1.0;       // GUI time at which heldRateHz was taken; negative: none held
};
