#pragma once

// What the session picture draws over time, in bounded memory however long the session: a fixed
// number of time slots from the first report, each with the range of the intervals that end in
// it, the range of the 100 ms windows' report counts that start in it, and whether a missed or a
// late report was settled in it. When the session outgrows the slots, neighbours merge and every
// slot covers twice the time.

#include <cstddef>
#include <cstdint>
#include <vector>

struct TimelineSlot {
    uint64_t shortestNs = UINT64_MAX;  // intervals ending here (none: shortest > longest)
    uint64_t longestNs = 0;
    uint32_t fewestReports = UINT32_MAX;  // windows starting here (none: fewest > most)
    uint32_t mostReports = 0;
    bool missed = false;
    bool late = false;

    bool hasInterval() const { return shortestNs <= longestNs; }
    bool hasWindow() const { return fewestReports <= mostReports; }
};

class SessionTimeline {
public:
    static constexpr std::size_t kSlots = 2048;
    static constexpr uint64_t kFirstSlotNs = 100'000;  // 100 µs: the first 0.2 s in full detail

    // Times are ns after the session's first report.
    void addInterval(uint64_t endNs, uint64_t lengthNs);
    // `windows` windows of windowNs each, the first starting at firstStartNs, `reports` each.
    void addWindows(uint64_t firstStartNs, uint64_t windows, uint64_t windowNs, uint32_t reports);
    void markMissed(uint64_t atNs);
    void markLate(uint64_t atNs);
    void clear();

    uint64_t slotNs() const { return width; }
    // The slots in use: slot i covers [i slotNs(), (i + 1) slotNs()).
    const std::vector<TimelineSlot>& slots() const { return used; }

private:
    TimelineSlot& slotAt(uint64_t atNs);  // grows or coarsens the slots to reach atNs

    uint64_t width = kFirstSlotNs;
    std::vector<TimelineSlot> used;
    // The slot last reached and where it begins and ends: most times fall in it again.
    std::size_t lastIndex = 0;
    uint64_t lastStartNs = 0;
    uint64_t lastEndNs = 0;
};
