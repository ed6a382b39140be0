#include "app/session_recorder.h"

#include <algorithm>
#include <chrono>

namespace {

// How often the writer drains the ring: the live counts follow at this pace, which is well
// inside the interval analysis's 200 ms.
constexpr auto kDrainPeriod = std::chrono::milliseconds(20);
// Reports handed to the spill and the verdict at a time: the batch stays small however much the
// ring holds.
constexpr std::size_t kBatchReports = 8192;

}  // namespace

SessionRecorder::SessionRecorder(SpillSettings spillSettings, SessionObserver sessionObserver, std::size_t ringReports)
    : ring(ringReports), spill(std::move(spillSettings)), observer(std::move(sessionObserver)) {
    batch.reserve(kBatchReports);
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

std::optional<RecordingStop> SessionRecorder::stopped() const {
    if (!stopPublished.load(std::memory_order_acquire)) return std::nullopt;
    std::lock_guard<std::mutex> lock(stopLock);
    return publishedStop;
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
        lostAtSessionStart = ring.lost();
        sessionReports = 0;
        liveReports.store(0, std::memory_order_relaxed);
        liveMissed.store(0, std::memory_order_relaxed);
        liveLate.store(0, std::memory_order_relaxed);
        quietSeen = true;
        // The cleared spill records again.
        stopSeen.reset();
        std::lock_guard<std::mutex> lock(stopLock);
        publishedStop.reset();
        stopPublished.store(false, std::memory_order_release);
    }

    bool fed = false;
    // At most a ring's worth a call, so that a cut or a stop is served however fast reports come.
    for (std::size_t round = 0; round <= ring.capacity() / kBatchReports; ++round) {
        batch.clear();
        const std::size_t taken = ring.drain(
            [&](const RecordedReport& report) {
                if (report.timeNs >= fromNs) batch.push_back(report);  // stamped before a reset: the old session's
            },
            kBatchReports);
        if (taken == 0) break;
        if (batch.empty()) continue;
        fed = true;
        const int64_t recordedBefore = spill.reports() + spill.droppedReports();
        spill.add(batch.data(), batch.size());
        if (!stopSeen && !spill.problem().empty()) {
            // The batch's reports up to the failure are kept; the first of the rest is the moment.
            const int64_t kept = spill.reports() + spill.droppedReports() - recordedBefore;
            const std::size_t first = std::min(static_cast<std::size_t>(kept), batch.size() - 1);
            stopSeen = RecordingStop{batch[first].timeNs, spill.problem()};
            std::lock_guard<std::mutex> lock(stopLock);
            publishedStop = stopSeen;
            stopPublished.store(true, std::memory_order_release);
        }
        SessionLiveCounts counts;
        if (observer.add) counts = observer.add(batch.data(), batch.size());
        sessionReports += static_cast<int64_t>(batch.size());
        liveReports.store(sessionReports, std::memory_order_relaxed);
        liveMissed.store(counts.missedReports, std::memory_order_relaxed);
        liveLate.store(counts.lateReports, std::memory_order_relaxed);
    }
    const auto now = std::chrono::steady_clock::now();
    if (fed) {
        lastBatch = now;
        quietSeen = false;
    } else if (!quietSeen && now - lastBatch >= kQuietTime) {
        quietSeen = true;
        if (observer.quiet) {
            const SessionLiveCounts counts = observer.quiet();
            liveMissed.store(counts.missedReports, std::memory_order_relaxed);
            liveLate.store(counts.lateReports, std::memory_order_relaxed);
        }
    }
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
            made->lostReports = ring.lost() - lostAtSessionStart;
            made->problem = spill.problem();
            if (stopSeen) made->stoppedAtNs = stopSeen->atNs;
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
