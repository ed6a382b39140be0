/*
 * The caller keeps the timers and totals; each call measures from the marks left earlier and moves
 * forward the ones it used.
 */
#include "app/frame_cadence.h"

CadenceStep advanceCadence(FrameCadence& cadence, double guiTime) {
    CadenceStep step;
    if (guiTime - cadence.lastDeviceRefresh < kDeviceRefreshSeconds) {
        return step;
    }
    // Set to the present time, not moved on by 0.5, so a long stall causes one refresh and not a
    // burst.
    cadence.lastDeviceRefresh = guiTime;
    step.refreshDevices = true;
    if (guiTime - cadence.lastFpsLog >= kFrameRateLogSeconds) {
        cadence.lastFpsLog = guiTime;
        step.logFrameRate = true;
    }
    return step;
}

FrameCostLine takeFrameCost(FrameCost& cost, double cpuSeconds) {
    FrameCostLine line;
    line.frames = cost.frames - cost.framesAtLine;
    if (line.frames > 0) {
        // For example, 0.3 s of processor time over 150 frames gives 2 ms.
        line.cpuMsPerFrame = (cpuSeconds - cost.cpuSecondsAtLine) * 1000.0 / static_cast<double>(line.frames);
    }
    cost.framesAtLine = cost.frames;
    cost.cpuSecondsAtLine = cpuSeconds;
    return line;
}
