#pragma once

#include <cstdint>

// The main thread's frame bookkeeping for the device list and the diagnostic log.

// The slow timers, in seconds of GUI time: the device list is copied from the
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

// The main thread's processor time per drawn frame, for the diagnostic log: what a frame
// costs apart from its waits (the vertical blank, or a processor on a busy machine), so that
// frames with reports streaming in can be compared with idle ones.
struct FrameCost {
    uint64_t frames = 0;            // frames drawn so far
    uint64_t framesAtLine = 0;      // at the previous line
    double cpuSecondsAtLine = 0.0;  // the thread's processor time then
};

struct FrameCostLine {
    uint64_t frames = 0;         // frames since the previous line
    double cpuMsPerFrame = 0.0;  // their mean processor time; 0 without frames
};

// At a log line, with the thread's processor time so far: the stretch since the previous line,
// which then starts the next one.
FrameCostLine takeFrameCost(FrameCost& cost, double cpuSeconds);
