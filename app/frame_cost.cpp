/*
 * Turns running totals into figures for one log line by subtracting the previous call's marks,
 * then moving them up.
 */
#include "app/frame_cost.h"

FrameCostLine takeFrameCost(FrameCost& cost, double cpuSeconds) {
    FrameCostLine line;
    line.frames = cost.frames - cost.framesAtLine;
    if (line.frames > 0) {
        line.cpuMsPerFrame = (cpuSeconds - cost.cpuSecondsAtLine) * 1000.0 / static_cast<double>(line.frames);
    }
    cost.framesAtLine = cost.frames;
    cost.cpuSecondsAtLine = cpuSeconds;
    return line;
}
