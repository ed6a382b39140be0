/*
 * Decides from two neighbouring reports whether the time between them was a dropout; it keeps just
 * the newest stamp and whether the last report was fast.
 */
#include "session/dropout_watch.h"

#include <cstdint>
#include <cstdlib>

#include "session/motion_limit.h"  // elapsedNs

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
        const uint64_t gap = elapsedNs(lastTime, timeNs);
        // A gap beyond what int64 holds is no dropout but stamps from different clocks.
        if (gap > static_cast<uint64_t>(kMinGapNs) && gap <= static_cast<uint64_t>(INT64_MAX) && lastFast && fast) {
            dropout = static_cast<int64_t>(gap);
        }
    }
    // A stamp that goes back leaves lastTime alone, so the next gap is measured from the newest
    // stamp, but its motion still decides lastFast.
    if (!started || timeNs >= lastTime) lastTime = timeNs;
    started = true;
    lastFast = fast;
    return dropout;
}
