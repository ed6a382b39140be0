/*
 * Feeds both motion rules the same reports and resets the two together.
 */
#include "app/motion_watch.h"

int64_t MotionWatch::addReport(const RecordedReport& report) {
    limit.addReport(report.timeNs, report.motion);
    return dropouts.addReport(report.timeNs, report.motion);
}

void MotionWatch::restart() {
    limit.reset();
    dropouts.reset();
}
