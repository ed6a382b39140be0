/*
 * Folds a session's intervals, window counts and marks into slots by minimum, maximum or flag, so
 * input order within a slot doesn't matter. Writes reach their slot through slotAt, which widens
 * the slots when a time lies beyond the last possible one. Widening is one way until clear, and
 * detail lost in a merge doesn't come back.
 */
#include "session/session_timeline.h"

#include <algorithm>

namespace {

// An empty slot's limits (maximum value for the shortest, 0 for the longest) leave the other
// slot's range unchanged.
void merge(TimelineSlot& into, const TimelineSlot& from) {
    into.shortestNs = std::min(into.shortestNs, from.shortestNs);
    into.longestNs = std::max(into.longestNs, from.longestNs);
    into.fewestReports = std::min(into.fewestReports, from.fewestReports);
    into.mostReports = std::max(into.mostReports, from.mostReports);
    into.missed = into.missed || from.missed;
    into.late = into.late || from.late;
}

}  // namespace

// The reference holds only until the next call, which may resize the vector.
TimelineSlot& SessionTimeline::slotAt(uint64_t atNs) {
    if (atNs >= lastStartNs && atNs < lastEndNs) return used[lastIndex];
    // At 204.8 ms, 100 µs slots would need index 2048, so the width doubles to 200 µs and the
    // index becomes 1024.
    while (atNs / width >= kSlots) {
        // Twice the time per slot: each pair of neighbours becomes one.
        for (std::size_t i = 0; i < used.size(); ++i) {
            if (i % 2 == 0) {
                // Safe in place: i / 2 is never ahead of i. An odd last slot moves alone, so 5
                // slots become 3.
                used[i / 2] = used[i];
            } else {
                merge(used[i / 2], used[i]);
            }
        }
        used.resize((used.size() + 1) / 2);
        width = width > UINT64_MAX / 2 ? UINT64_MAX : width * 2;
    }
    const std::size_t index = static_cast<std::size_t>(atNs / width);
    if (index >= used.size()) used.resize(index + 1);
    lastIndex = index;
    lastStartNs = index * width;
    lastEndNs = width > UINT64_MAX - lastStartNs ? UINT64_MAX : lastStartNs + width;
    return used[index];
}

void SessionTimeline::addInterval(uint64_t endNs, uint64_t lengthNs) {
    TimelineSlot& slot = slotAt(endNs);
    slot.shortestNs = std::min(slot.shortestNs, lengthNs);
    slot.longestNs = std::max(slot.longestNs, lengthNs);
}

void SessionTimeline::addWindows(uint64_t firstStartNs, uint64_t windows, uint64_t windowNs, uint32_t reports) {
    // Without this, windows - 1 would wrap around.
    if (windows == 0) return;
    const uint64_t lastStartNs = firstStartNs + (windows - 1) * windowNs;
    slotAt(lastStartNs);  // coarsens first, so every start falls in the slots as they are now
    const auto add = [&](std::size_t i) {
        used[i].fewestReports = std::min(used[i].fewestReports, reports);
        used[i].mostReports = std::max(used[i].mostReports, reports);
    };
    // With 100 ms windows and 100 µs slots, starts land 1000 slots apart; the slots between get no
    // count.
    if (windowNs >= width) {
        // At most one start per slot, so no more windows than slots.
        for (uint64_t start = firstStartNs; start <= lastStartNs; start += windowNs) {
            add(static_cast<std::size_t>(start / width));
        }
    } else {
        // A start in every slot of the range.
        for (std::size_t i = static_cast<std::size_t>(firstStartNs / width); i <= lastStartNs / width; ++i) add(i);
    }
}

void SessionTimeline::markMissed(uint64_t atNs) {
    slotAt(atNs).missed = true;
}

void SessionTimeline::markLate(uint64_t atNs) {
    slotAt(atNs).late = true;
}

// Also restores the first slot width and empties the remembered range, so the next slotAt looks
// its slot up afresh.
void SessionTimeline::clear() {
    *this = SessionTimeline();
}
