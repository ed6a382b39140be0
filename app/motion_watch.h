#pragma once

#include <cstdint>

#include "app/report_ring.h"
#include "session/dropout_watch.h"
#include "session/motion_limit.h"

// The reports' motion as the dashboard needs it: whether the hand holds the reading down (the
// last second's counts the motion-limited rule reads), and the dropouts. Fed in order on the
// session writer's thread, beside the spill and the verdict; the frame reads what it published.
class MotionWatch {
public:
    // The gap this report closes when it is a dropout (ns); 0 otherwise.
    int64_t addReport(const RecordedReport& report);
    // Lets go of the reports more than a second older than `nowNs`.
    void advanceTo(int64_t nowNs) { limit.advanceTo(nowNs); }
    const MotionCounts& lastSecond() const { return limit.lastSecond(); }
    // Delivery switched on or off, the figures cleared, reports lost: a gap across it is no
    // dropout, and the reports before it no longer tell how the hand moves.
    void restart();

private:
    MotionLimit limit;
    DropoutWatch dropouts;
};
