#pragma once

#include <cstdint>

#include "app/report_ring.h"
#include "session/dropout_watch.h"
#include "session/motion_limit.h"

// The reports' motion as the dashboard needs it: whether the hand holds the reading down, and
// the dropouts. The input worker only puts each report in a ring (no lock on the report path);
// the main thread drains it once a frame and keeps the rules' state.
class MotionWatch {
public:
    // 2^16 reports: eight seconds of an 8000 Hz mouse between two frames.
    static constexpr std::size_t kRingReports = std::size_t{1} << 16;

    struct Frame {
        MotionCounts lastSecond;  // as of nowNs
        int64_t dropoutNs = 0;    // the longest dropout since the last frame; 0: none
    };

    explicit MotionWatch(std::size_t ringReports = kRingReports) : ring(ringReports) {}

    void addReport(int64_t timeNs, ReportMotion motion);  // input worker
    Frame take(int64_t nowNs);                            // main thread, as every call below
    // Delivery switched on or off, or the figures cleared: a gap across it is no dropout, and the
    // reports before it no longer tell how the hand moves.
    void restart();

    int64_t lostReports() const { return ring.lost(); }  // ever, for want of room in the ring

private:
    ReportRing ring;
    int64_t lostSeen = 0;  // the ring's lost reports, as of the last drain
    MotionLimit limit;
    DropoutWatch dropouts;
};
