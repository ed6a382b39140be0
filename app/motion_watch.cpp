#include "app/motion_watch.h"

#include <algorithm>

void MotionWatch::addReport(int64_t timeNs, ReportMotion motion) {
    RecordedReport report;
    report.timeNs = timeNs;
    report.motion = motion;
    ring.push(report);
}

MotionWatch::Frame MotionWatch::take(int64_t nowNs) {
    Frame frame;
    ring.drain([&](const RecordedReport& report) {
        limit.addReport(report.timeNs, report.motion);
        frame.dropoutNs = std::max(frame.dropoutNs, dropouts.addReport(report.timeNs, report.motion));
    });
    // The main thread stalled long enough for the ring to overflow: the reports it holds no
    // longer follow one another, so the gaps between them say nothing of the link or the hand.
    const int64_t lost = ring.lost();
    if (lost != lostSeen) {
        lostSeen = lost;
        limit.reset();
        dropouts.reset();
        frame.dropoutNs = 0;
    }
    limit.advanceTo(nowNs);
    frame.lastSecond = limit.lastSecond();
    return frame;
}

void MotionWatch::restart() {
    ring.drain([](const RecordedReport&) {});  // delivered before the restart: left out
    limit.reset();
    dropouts.reset();
}
