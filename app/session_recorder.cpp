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

SessionRecorder::SessionRecorder(SpillSettings spillSettings, SessionObserver sessionObserver, std::size_t ringReports,
                                 ClockFn motionClock)
    : ring(ringReports), clock(motionClock), spill(std::move(spillSettings)), observer(std::move(sessionObserver)) {
    batch.reserve(kBatchReports);
    working.judged = static_cast<bool>(observer.add);
    published = working;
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
    spill.clear();  // its files go now (a save still reading a segment keeps that one until it is done)
}

void SessionRecorder::newSession(int64_t from) {
    sessionFromNs.store(from, std::memory_order_relaxed);
    generation.fetch_add(1, std::memory_order_release);
    wakeUp.notify_all();
}

void SessionRecorder::restartMotion(int64_t from) {
    motionRestartNs.store(from, std::memory_order_relaxed);
    motionGeneration.fetch_add(1, std::memory_order_release);
}

SessionLive SessionRecorder::live() const {
    std::lock_guard<std::mutex> lock(liveLock);
    return published;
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

// Writer thread: the batch into the spill, the verdict and the motion's rules.
void SessionRecorder::feed(int64_t& dropoutNs) {
    const int64_t recordedBefore = spill.reports() + spill.droppedReports();
    spill.add(batch.data(), batch.size());
    if (!working.stop && !spill.problem().empty()) {
        // The batch's reports up to the failure are kept; the first of the rest is the moment.
        const int64_t kept = spill.reports() + spill.droppedReports() - recordedBefore;
        const std::size_t first = std::min(static_cast<std::size_t>(kept), batch.size() - 1);
        working.stop = RecordingStop{batch[first].timeNs, spill.problem()};
    }
    if (observer.add) {
        const SessionLiveCounts counts = observer.add(batch.data(), batch.size());
        working.missedReports = counts.missedReports;
        working.lateReports = counts.lateReports;
    }
    working.reports += static_cast<int64_t>(batch.size());
    for (const RecordedReport& report : batch) {
        if (report.timeNs >= motionFromNs) dropoutNs = std::max(dropoutNs, motion.addReport(report));
    }
}

void SessionRecorder::publish() {
    std::lock_guard<std::mutex> lock(liveLock);
    published = working;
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
        working.reports = 0;
        working.missedReports = 0;
        working.lateReports = 0;
        working.stop.reset();  // the cleared spill records again
        quietSeen = true;
        motion.restart();
        motionFromNs = fromNs;
    }
    const uint64_t m = motionGeneration.load(std::memory_order_acquire);
    if (m != motionGenerationSeen) {
        motionGenerationSeen = m;
        motion.restart();
        motionFromNs = motionRestartNs.load(std::memory_order_relaxed);
    }

    bool fed = false;
    int64_t dropoutNs = 0;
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
        feed(dropoutNs);
    }
    // The ring overflowed: the reports it holds no longer follow one another, so the gaps between
    // them say nothing of the link or the hand.
    const int64_t lost = ring.lost();
    if (lost != lostSeen) {
        lostSeen = lost;
        motion.restart();
        dropoutNs = 0;
    }
    if (dropoutNs > 0) {
        ++working.dropouts;
        working.newestDropoutNs = dropoutNs;
    }
    motion.advanceTo(clock());
    working.motionLastSecond = motion.lastSecond();

    const auto now = std::chrono::steady_clock::now();
    if (fed) {
        lastBatch = now;
        quietSeen = false;
    } else if (!quietSeen && now - lastBatch >= kQuietTime) {
        quietSeen = true;
        if (observer.quiet) {
            const SessionLiveCounts counts = observer.quiet();
            working.missedReports = counts.missedReports;
            working.lateReports = counts.lateReports;
        }
    }
    publish();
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
            if (working.stop) made->stoppedAtNs = working.stop->atNs;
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
