#include "session/dropout_watch.h"

#include <cstdlib>

namespace {

bool isFast(ReportMotion motion) {
    return motion.known && std::llabs(static_cast<int64_t>(motion.dx)) + std::llabs(static_cast<int64_t>(motion.dy)) >=
                               DropoutWatch::kFastCounts;
}

}  // namespace

int64_t DropoutWatch::addReport(int64_t timeNs, ReportMotion motion) {
    const bool fast = isFast(motion);
    int64_t dropout = 0;
    if (started && timeNs > lastTime) {
        const int64_t gap = timeNs - lastTime;
        if (gap > kMinGapNs && lastFast && fast) dropout = gap;
    }
    if (!started || timeNs >= lastTime) lastTime = timeNs;
    started = true;
    lastFast = fast;
    return dropout;
}
