#pragma once

#include <cstdint>
#include <mutex>

#include "engine/report_motion.h"
#include "session/dropout_watch.h"
#include "session/motion_limit.h"

// The reports' motion as the dashboard needs it: whether the hand holds the reading down, and
// the dropouts. Fed by the input worker, asked by the main thread once a frame; the lock is a
// leaf, held for a few dozen additions at most.
class MotionWatch {
public:
    struct Frame {
        MotionCounts lastSecond;  // as of nowNs
        int64_t dropoutNs = 0;    // the longest dropout since the last frame; 0: none
    };

    void addReport(int64_t timeNs, ReportMotion motion);  // input worker
    Frame take(int64_t nowNs);
    // Delivery switched on or off, or the figures cleared: a gap across it is no dropout, and the
    // reports before it no longer tell how the hand moves.
    void restart();

private:
    std::mutex lock;
    MotionLimit limit;
    DropoutWatch dropouts;
    int64_t untakenDropoutNs = 0;
};
