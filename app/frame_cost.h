#pragma once

#include <cstdint>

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
