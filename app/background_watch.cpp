/*
 * Keeps a sliding window of running totals, so that the difference between its two ends gives the
 * reports of roughly the last second, from which the background state follows.
 */
#include "app/background_watch.h"

BackgroundStep watchBackground(BackgroundWatch& watch, double now, bool running, const DeliveryCounts& counts) {
    BackgroundStep step;
    const bool before = watch.inBackground;
    if (!running) {
        // A resumed test starts a fresh window: its first sample is both ends, so that frame
        // counts 0 reports.
        watch.samples.clear();
        watch.inBackground = false;
        step.changed = before;
        return step;
    }

    watch.samples.emplace_back(now, counts);
    // Keep the newest sample at least a second old as the window's start.
    while (watch.samples.size() > 1 && watch.samples[1].first <= now - kBackgroundWindowSeconds) {
        watch.samples.pop_front();
    }
    const DeliveryCounts& oldest = watch.samples.front().second;
    step.reports = counts.delivered - oldest.delivered;
    step.share = backgroundShare(oldest, counts);
    // Exactly half is not a majority.
    if (step.share) watch.inBackground = *step.share > kBackgroundMajority;
    step.changed = watch.inBackground != before;
    return step;
}
