#include "app/session_recorder.h"

#include <chrono>

namespace {

// How often the writer drains the ring: the live counts follow at this pace, which is well
// inside the interval analysis's 200 ms.
constexpr auto kDrainPeriod = std::chrono::milliseconds(20);

std::size_t roundUpToPowerOfTwo(std::size_t n) {
    std::size_t p = 1;
    while (p < n) p <<= 1;
    return p;
}

}  // namespace

SessionRecorder::SessionRecorder(SpillSettings spillSettings, SessionObserver sessionObserver, std::size_t ringReports)
    // Value-initialised: every page is touched now, so the report path meets no page fault.
    : ring(new int64_t[roundUpToPowerOfTwo(ringReports)]()),
      mask(roundUpToPowerOfTwo(ringReports) - 1),
      spill(std::move(spillSettings)),
      observer(std::move(sessionObserver)) {
    batch.reserve(mask + 1);
}

SessionRecorder::~SessionRecorder() {
    stop();
}

void SessionRecorder::start() {
    if (writer.joinable()) return;
    {
        std::lock_guard<std::mutex> lock(wake);
        stopping = false;
    }
    writer = std::thread(&SessionRecorder::writerLoop, this);
}

void SessionRecorder::stop() {
    {
        std::lock_guard<std::mutex> lock(wake);
        stopping = true;
    }
    wakeUp.notify_all();
    cutReady.notify_all();
    if (writer.joinable()) writer.join();
}

void SessionRecorder::addReport(int64_t timePointNs) {
    const uint64_t h = head.load(std::memory_order_relaxed);
    if (h - tailSeen > mask) tailSeen = tail.load(std::memory_order_acquire);
    if (h - tailSeen > mask) {
        lost.fetch_add(1, std::memory_order_relaxed);
        return;
    }
    ring[h & mask] = timePointNs;
    head.store(h + 1, std::memory_order_release);
}

void SessionRecorder::newSession(int64_t from) {
    sessionFromNs.store(from, std::memory_order_relaxed);
    generation.fetch_add(1, std::memory_order_release);
    wakeUp.notify_all();
}

SessionLiveCounts SessionRecorder::live() const {
    SessionLiveCounts counts;
    counts.reports = liveReports.load(std::memory_order_relaxed);
    counts.missedReports = liveMissed.load(std::memory_order_relaxed);
    counts.lateReports = liveLate.load(std::memory_order_relaxed);
    counts.judged = static_cast<bool>(observer.add);
    return counts;
}

std::optional<SessionCut> SessionRecorder::cut() {
    std::unique_lock<std::mutex> lock(wake);
    if (stopping || !writer.joinable()) return std::nullopt;
    const uint64_t ticket = cutsServed + static_cast<uint64_t>(cutsWanted) + 1;
    ++cutsWanted;
    wakeUp.notify_all();
    cutReady.wait(lock, [&] { return stopping || cutsServed >= ticket; });
    if (cutsServed < ticket) return std::nullopt;
    return lastCut;
}

// Writer thread.
void SessionRecorder::drain() {
    const uint64_t g = generation.load(std::memory_order_acquire);
    if (g != generationSeen) {
        generationSeen = g;
        fromNs = sessionFromNs.load(std::memory_order_relaxed);
        spill.clear();
        if (observer.reset) observer.reset();
        lostAtSessionStart = lost.load(std::memory_order_relaxed);
        sessionReports = 0;
        liveReports.store(0, std::memory_order_relaxed);
        liveMissed.store(0, std::memory_order_relaxed);
        liveLate.store(0, std::memory_order_relaxed);
        quietSeen = true;
    }

    const uint64_t end = head.load(std::memory_order_acquire);
    uint64_t t = tail.load(std::memory_order_relaxed);
    batch.clear();
    for (; t != end; ++t) {
        const int64_t timeNs = ring[t & mask];
        if (timeNs >= fromNs) batch.push_back(timeNs);  // stamped before a reset: the old session's
    }
    tail.store(end, std::memory_order_release);
    const auto now = std::chrono::steady_clock::now();
    if (batch.empty()) {
        if (!quietSeen && now - lastBatch >= kQuietTime) {
            quietSeen = true;
            if (observer.quiet) {
                const SessionLiveCounts counts = observer.quiet();
                liveMissed.store(counts.missedReports, std::memory_order_relaxed);
                liveLate.store(counts.lateReports, std::memory_order_relaxed);
            }
        }
        return;
    }
    lastBatch = now;
    quietSeen = false;

    spill.add(batch.data(), batch.size());
    SessionLiveCounts counts;
    if (observer.add) counts = observer.add(batch.data(), batch.size());
    sessionReports += static_cast<int64_t>(batch.size());
    liveReports.store(sessionReports, std::memory_order_relaxed);
    liveMissed.store(counts.missedReports, std::memory_order_relaxed);
    liveLate.store(counts.lateReports, std::memory_order_relaxed);
}

void SessionRecorder::writerLoop() {
    std::unique_lock<std::mutex> lock(wake);
    for (;;) {
        wakeUp.wait_for(lock, kDrainPeriod, [&] { return stopping || cutsWanted > 0; });
        const bool leaving = stopping;
        const int wanted = cutsWanted;
        lock.unlock();
        drain();
        std::optional<SessionCut> made;
        if (wanted > 0) {
            made.emplace();
            made->spill = spill.cut();
            made->lostReports = lost.load(std::memory_order_relaxed) - lostAtSessionStart;
            made->problem = spill.problem();
        }
        lock.lock();
        if (wanted > 0) {
            lastCut = std::move(made);
            cutsWanted -= wanted;
            cutsServed += static_cast<uint64_t>(wanted);
            cutReady.notify_all();
        }
        if (leaving) break;
    }
    lastCut.reset();
}
