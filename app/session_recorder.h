#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/motion_watch.h"
#include "app/report_ring.h"
#include "app/session_spill.h"
#include "engine/rate_analyzer.h"
#include "session/motion_limit.h"

// Records the running test's session beside the engine. The report path stores each report (time
// point, motion, flags) once, in a ring allocated up front (no I/O, no lock, no allocation); a
// writer thread of its own drains the ring every few milliseconds into the spill on disk, the live
// verdict and the motion's rules, and publishes what the dashboard shows of them in one
// `SessionLive` snapshot. A reset or a new test starts a new session.

// The live verdict's counts, as its observer returns them.
struct SessionLiveCounts {
    int64_t reports = 0;  // reports it judged
    int64_t missedReports = 0;
    int64_t lateReports = 0;
};

// The live verdict, as the writer thread feeds it: the session's reports in order, batch by
// batch, and a reset with every new session. `add` returns the counts settled so far; `quiet`,
// called once when no report has come for SessionRecorder::kQuietTime, the counts with the
// session's last reports settled too (a verdict keeps its newest beats open until later reports
// arrive: without this, the counts would leave out the last second before the hand rested). Any
// may be empty.
struct SessionObserver {
    std::function<void()> reset;
    std::function<SessionLiveCounts(const RecordedReport* reports, std::size_t count)> add;
    std::function<SessionLiveCounts()> quiet;
};

// The spill stopped keeping the session's reports (a full disk, the temporary folder gone): the
// session's files can hold it only up to `atNs`, the time point of the first report it could not
// keep (steady clock). The test goes on measuring; a new session records again.
struct RecordingStop {
    int64_t atNs = 0;
    std::string reason;  // the spill's problem
};

// What the writer publishes after every drain: the only thing the frame reads of the writer.
struct SessionLive {
    int64_t reports = 0;        // reports of the session so far
    int64_t missedReports = 0;  // the live verdict's settled counts
    int64_t lateReports = 0;
    bool judged = false;            // a live verdict gives the two counts (the observer's `add`)
    MotionCounts motionLastSecond;  // the motion rule's last second, as of the writer's clock
    // Dropouts found since the recorder started (the frame tells a new one by the count) and the
    // longest of those the newest drain found.
    uint64_t dropouts = 0;
    int64_t newestDropoutNs = 0;
    std::optional<RecordingStop> stop;  // the running session's recording stopped
};

// What a save reads: the spilled session up to the moment it asked.
struct SessionCut {
    SpillCut spill;
    int64_t lostReports = 0;  // reports the ring could not take (the writer stalled), whole session
    std::string problem;      // why the spill stopped keeping reports (empty while it keeps them)
    int64_t stoppedAtNs = 0;  // with a problem: the RecordingStop's moment
};

class SessionRecorder {
public:
    // 2^19 reports (12 MiB): more than a minute of an 8000 Hz mouse between two drains.
    static constexpr std::size_t kDefaultRingReports = std::size_t{1} << 19;
    // No report for this long (the writer's own clock): the hand rests, and the live counts settle
    // the session's last reports. Longer than the verdict keeps beats open (1 s).
    static constexpr std::chrono::milliseconds kQuietTime{1500};

    // `clock` dates the motion's last second (the steady clock the reports are stamped by).
    SessionRecorder(SpillSettings spill, SessionObserver observer, std::size_t ringReports = kDefaultRingReports,
                    ClockFn clock = steadyClockNs);
    ~SessionRecorder();
    SessionRecorder(const SessionRecorder&) = delete;
    SessionRecorder& operator=(const SessionRecorder&) = delete;

    void start();  // the writer thread
    void stop();   // joins it and removes the spill's files

    // The report path: one thread at a time.
    void addReport(const RecordedReport& report) { ring.push(report); }

    // Main thread: the session so far is dropped; reports stamped before fromNs no longer count.
    // The motion's rules start again with it.
    void newSession(int64_t fromNs);
    // Main thread: the motion's rules start again from fromNs (delivery switched on or off: a gap
    // across it is no dropout, and the reports before it no longer tell how the hand moves).
    void restartMotion(int64_t fromNs);

    // Any thread: the writer's newest snapshot.
    SessionLive live() const;

    // Any thread but the writer: waits until the writer has drained the ring and flushed the
    // spill, and returns what is there. Empty once the recorder is stopped.
    std::optional<SessionCut> cut();

private:
    void writerLoop();
    void drain();
    void feed(int64_t& dropoutNs);
    void publish();

    ReportRing ring;
    const ClockFn clock;

    static constexpr std::size_t kCacheLine = 64;
    alignas(kCacheLine) std::atomic<uint64_t> generation{0};
    std::atomic<int64_t> sessionFromNs{INT64_MIN};
    std::atomic<uint64_t> motionGeneration{0};
    std::atomic<int64_t> motionRestartNs{INT64_MIN};

    mutable std::mutex liveLock;
    SessionLive published;  // under liveLock

    // Writer thread only (and the constructor/destructor).
    SessionSpill spill;
    SessionObserver observer;
    MotionWatch motion;
    SessionLive working;  // what the next publish() hands out
    uint64_t generationSeen = 0;
    uint64_t motionGenerationSeen = 0;
    int64_t motionFromNs = INT64_MIN;                   // reports stamped before it are not the motion rules'
    int64_t lostSeen = 0;                               // the ring's lost reports as of the last drain
    std::chrono::steady_clock::time_point lastBatch{};  // when the writer last had reports to feed
    bool quietSeen = true;                              // `quiet` called since the last batch
    int64_t fromNs = INT64_MIN;
    int64_t lostAtSessionStart = 0;
    std::vector<RecordedReport> batch;

    std::thread writer;
    std::mutex wake;
    std::condition_variable wakeUp;
    bool stopping = false;              // under wake
    int cutsWanted = 0;                 // under wake
    uint64_t cutsServed = 0;            // under wake
    std::optional<SessionCut> lastCut;  // under wake
    std::condition_variable cutReady;
};
