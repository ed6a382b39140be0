#include "app/frame_cadence.h"

CadenceStep advanceCadence(FrameCadence& cadence, double guiTime) {
    CadenceStep step;
    if (guiTime - cadence.lastDeviceRefresh < kDeviceRefreshSeconds) {
        return step;
    }
    cadence.lastDeviceRefresh = guiTime;
    step.refreshDevices = true;
    if (guiTime - cadence.lastFpsLog >= kFrameRateLogSeconds) {
        cadence.lastFpsLog = guiTime;
        step.logFrameRate = true;
    }
    return step;
}
