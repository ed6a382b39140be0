#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "engine/report_motion.h"

// One report as the dashboard records it beside the engine.
struct RecordedReport {
    int64_t timeNs = 0;
    ReportMotion motion;
    bool background = false;  // another process owned the foreground window
    bool throttled = false;   // Windows throttled it: in the background on a system that throttles
                              // there (or in the foreground too, when the throttle is forced)
};

// A fixed ring between one producer (the report path: no lock, no allocation, no I/O) and one
// consumer. A report that finds the ring full is counted as lost, never blocks.
class ReportRing {
public:
    // Rounded up to a power of two. Value-initialised: every page is touched now, so the report
    // path meets no page fault.
    explicit ReportRing(std::size_t capacity) : mask(roundUp(capacity) - 1), items(new RecordedReport[mask + 1]()) {}

    // Producer.
    void push(const RecordedReport& report) {
        const uint64_t h = head.load(std::memory_order_relaxed);
        if (h - tailSeen > mask) tailSeen = tail.load(std::memory_order_acquire);
        if (h - tailSeen > mask) {
            lostCount.fetch_add(1, std::memory_order_relaxed);
            return;
        }
        items[h & mask] = report;
        head.store(h + 1, std::memory_order_release);
    }

    // Consumer: calls visit for the reports pushed so far, in order, at most `most` of them, and
    // frees their places; returns how many it visited.
    template <typename Visit>
    std::size_t drain(Visit&& visit, std::size_t most = SIZE_MAX) {
        const uint64_t start = tail.load(std::memory_order_relaxed);
        const uint64_t available = head.load(std::memory_order_acquire) - start;
        const uint64_t end = start + (available < most ? available : most);
        for (uint64_t t = start; t != end; ++t) visit(static_cast<const RecordedReport&>(items[t & mask]));
        tail.store(end, std::memory_order_release);
        return static_cast<std::size_t>(end - start);
    }

    int64_t lost() const { return lostCount.load(std::memory_order_relaxed); }
    std::size_t capacity() const { return mask + 1; }

private:
    static std::size_t roundUp(std::size_t n) {
        std::size_t p = 1;
        while (p < n) p <<= 1;
        return p;
    }

    const std::size_t mask;
    std::unique_ptr<RecordedReport[]> items;
    static constexpr std::size_t kCacheLine = 64;
    alignas(kCacheLine) std::atomic<uint64_t> head{0};
    uint64_t tailSeen = 0;  // the producer's copy of tail
    std::atomic<int64_t> lostCount{0};
    alignas(kCacheLine) std::atomic<uint64_t> tail{0};
};
