#pragma once

// Records a live engine session as a corvelle-replay trace: every engine operation, in the
// order the engine performed them, with every clock reading the engine made, so that replaying
// the trace reproduces each snapshot byte for byte.
//
// Order: the engine serialises its operations on its own lock, but addReport reads its clock
// before taking that lock, so the order of the clock readings is not the order of the work. The
// recorder therefore lets one thread at a time into the engine (an owner flag) and records each
// operation there; the engine itself stays as it is. The report path never waits for the main
// thread: when the main thread is inside the engine (an update's analysis takes tens of µs), a
// report is handed over in a queue, and whichever thread next owns the engine feeds it first,
// in order; the main thread waits only for the report path's own short turn (it never spins
// behind a lower-priority thread). A handed-over report reaches the engine µs later with its own
// time point, so no figure changes.
//
// The report path does no I/O and no allocation: a report is one 8-byte word (its time point
// against the previous one, the engine's clock reading against it, and its motion and background
// flag when they are small enough, as they are at high rates; more words when not) in a ring
// allocated up front, which a writer thread drains to
// the file and into a SessionSummary. If the writer falls so far behind that the ring fills, recording stops there (the
// file stays a complete trace up to that point) and the recorder reports it.

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "engine/rate_analyzer.h"
#include "engine/report_motion.h"
#include "session/trace_format.h"
#include "session/session_summary.h"

// How far the trace file is complete when recording ended.
struct TraceOutcome {
    bool ok = true;
    std::string problem;   // why it is not complete (empty when ok)
    int64_t lines = 0;     // whole lines in the file
    int64_t reports = 0;   // reports among them
    double seconds = 0.0;  // first to last of those reports
};

class TraceRecorder {
public:
    // 8-byte words the ring holds: 2^22 (32 MiB) is about eight minutes of an 8000 Hz mouse.
    static constexpr std::size_t kDefaultRingEvents = std::size_t{1} << 22;
    // Reports the main thread can be handed while it is inside the engine: 8 s at 8000 Hz.
    static constexpr std::size_t kHandOverReports = std::size_t{1} << 16;

    // One recorder per process: the engine's clock is a plain function that finds it through a
    // process-wide pointer. source is the clock the engine would read without recording.
    explicit TraceRecorder(ClockFn source = steadyClockNs, std::size_t ringEvents = kDefaultRingEvents);
    ~TraceRecorder();
    TraceRecorder(const TraceRecorder&) = delete;
    TraceRecorder& operator=(const TraceRecorder&) = delete;

    // The engine's operations, recorded. addReport is the report path (any one thread at a time);
    // the others belong to the main thread.
    // The motion and the background flag go into the trace only; the engine takes the time point.
    void addReport(int64_t timePointNs, ReportMotion motion = {}, bool background = false);
    void reset();
    void update();
    RateSnapshot snapshot();

    // Starts the writer thread. file may be null: the session is then only summarised. The
    // header line (without its line break) is written first, then the input note when given; with
    // it, the summary's verdict leaves out the reports Windows throttled by its values, as the
    // replay of the trace does. The recorder owns the file from here.
    void start(std::FILE* file, const std::string& headerLine, const std::optional<InputNote>& input = std::nullopt);

    // True once the file could not be written or the ring overflowed; the main thread polls it.
    bool failed() const { return failure.load(std::memory_order_acquire); }

    // Drains what is left, writes the closing note line (if not empty), closes the file and joins
    // the writer. Returns how far the file is complete.
    TraceOutcome stop(const std::string& closingLine);

    // The session as the writer fed it; valid after stop().
    const SessionSummary& summary() const { return sessionSummary; }

    // The clock the engine reads: the source's reading, recorded.
    static int64_t clock();

private:
    // Who is inside the engine.
    enum Owner : uint32_t { kNobody = 0, kReportPath = 1, kMainThread = 2 };

    void enterAsMain();
    void leaveAsMain();
    // A report as the report path gave it.
    struct Report {
        int64_t timePointNs;
        ReportMotion motion;
        bool background;
    };

    void feed(const Report& report);  // the owner: one report into the engine, recorded
    void feedHandedOver();            // the owner: the reports handed over, in order
    void pushReport(const Report& report, int64_t clockNs);
    void pushWord(uint64_t word);  // part of an event; publish() makes the event visible
    void publish();
    void writerLoop();
    void drain();
    void writeChunk(const std::string& chunk, int64_t chunkLines, int64_t chunkReports, int64_t lastReportNs);
    void fail(const std::string& problem);

    const ClockFn source;
    alignas(64) std::atomic<uint32_t> owner{kNobody};

    // Ring of 8-byte words: the owner writes at `pending` and publishes whole events by advancing
    // head; the writer advances tail. Each side's index on its own cache line, and the producer
    // reads the writer's only when its last copy says the ring is full.
    static constexpr std::size_t kCacheLine = 64;
    std::unique_ptr<uint64_t[]> ring;
    const std::size_t mask;
    alignas(kCacheLine) std::atomic<uint64_t> head{0};
    uint64_t pending = 0;      // owner: the next word's index
    uint64_t tailSeen = 0;     // owner: the writer's tail as last read
    bool overflowed = false;   // owner: once set, nothing more is recorded
    bool recording = false;    // owner: events are kept from start() on
    bool feeding = false;      // owner: the engine's next clock reading is the current report's
    int64_t feedClockNs = 0;   // owner: that reading
    int64_t lastReportNs = 0;  // owner: the previous report's time point, which the next is written against
    alignas(kCacheLine) std::atomic<uint64_t> tail{0};

    // Reports handed over while the main thread owns the engine: the report path writes them,
    // the owner of the moment takes them.
    std::unique_ptr<Report[]> handOver;
    alignas(kCacheLine) std::atomic<uint64_t> handOverHead{0};
    alignas(kCacheLine) std::atomic<uint64_t> handOverTail{0};

    alignas(kCacheLine) RateAnalyzer engine;

    // Writer state: the writer thread only, until stop() has joined it.
    std::thread writer;
    std::atomic<bool> stopping{false};
    std::atomic<bool> failure{false};
    std::FILE* file = nullptr;
    bool fileFailed = false;
    std::string problem;
    TraceOutcome written;
    bool hasFirstReport = false;
    int64_t firstReportNs = 0;
    int64_t decodedReportNs = 0;  // the previous report's time point, as the words are read
    ReportMotion decodedMotion;   // the motion word just read, for the report word that follows
    bool decodedBackground = false;
    SessionContext inputContext;  // the input note's values, for which reports were throttled
    SessionSummary sessionSummary;
};
