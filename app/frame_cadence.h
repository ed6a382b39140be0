#pragma once

// The main thread's slow timers, in seconds of GUI time: the device list is copied from the
// monitor at most every 0.5 s, and the frame-rate log line (with a fresh input-access query)
// is checked only inside such a refresh, at least 1.0 s after the previous one.
struct FrameCadence {
    double lastDeviceRefresh = -1.0;  // the first frame refreshes at once
    double lastFpsLog = 0.0;          // set to the GUI time at start-up
};

struct CadenceStep {
    bool refreshDevices = false;
    bool logFrameRate = false;
};

constexpr double kDeviceRefreshSeconds = 0.5;
constexpr double kFrameRateLogSeconds = 1.0;

// Decides this frame's work and advances the timers it fires.
CadenceStep advanceCadence(FrameCadence& cadence, double guiTime);
