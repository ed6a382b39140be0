#pragma once

#include <cstdint>

// What the dashboard remembers from one frame to the next (main thread only).
struct DashboardState {
    int32_t targetIndex = 3;    // into TargetRates; 3 is 1000 Hz
    bool targetChosen = false;  // the user picked a target: no more automatic choice
    float heldRateHz = 0.0f;    // the current rate as displayed
    double heldAt = -1.0;       // GUI time at which heldRateHz was taken; negative: none held
};

// The process-wide state drawDashboard works on.
DashboardState& dashboardState();

// Back to the initial values, for a fresh start in tests.
void resetDashboardState();
