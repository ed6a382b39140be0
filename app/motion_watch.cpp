#include "app/motion_watch.h"

#include <algorithm>

void MotionWatch::addReport(int64_t timeNs, ReportMotion motion) {
    const std::lock_guard<std::mutex> hold(lock);
    limit.addReport(timeNs, motion);
    untakenDropoutNs = std::max(untakenDropoutNs, dropouts.addReport(timeNs, motion));
}

MotionWatch::Frame MotionWatch::take(int64_t nowNs) {
    const std::lock_guard<std::mutex> hold(lock);
    limit.advanceTo(nowNs);
    Frame frame;
    frame.dropoutNs = untakenDropoutNs;
    frame.lastSecond = limit.lastSecond();
    untakenDropoutNs = 0;
    return frame;
}

void MotionWatch::restart() {
    const std::lock_guard<std::mutex> hold(lock);
    limit.reset();
    dropouts.reset();
    untakenDropoutNs = 0;
}
