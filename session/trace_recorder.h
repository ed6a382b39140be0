#pragma once

// Records a live engine session as a corvelle-replay trace: every engine operation, in the
// order the engine performed them, with every clock reading the engine made, so that replaying
// the trace reproduces each snapshot byte for byte.
//
// Order: the engine serialises its operations on its own lock, but addReport reads its clock
// before taking that lock, so the order of the clock readings is not the order of the work. The
// recorder therefore runs each engine operation whole under a lock of its own and records it
// there; the engine itself stays as it is. While recording, a report can wait for one update
// of the main thread (at most one interval analysis, every 200 ms); its time point was taken
// before, so no figure changes.
//
// The report path does no I/O and no allocation: events go to a ring allocated up front, which a
// writer thread drains to the file and into a SessionSummary. If the writer falls so far behind
// that the ring fills, recording stops there (the file stays a complete trace up to that point)
// and the recorder reports it.

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "engine/rate_analyzer.h"
#include "session/session_summary.h"

enum class TraceEventKind : uint8_t { Clock, Report, Update, Reset, Snapshot };

struct TraceEvent {
    int64_t value;  // the clock reading or the report's time point
    TraceEventKind kind;
};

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
    // Events the ring holds: 2^21 (32 MiB) is about two minutes of an 8000 Hz mouse.
    static constexpr std::size_t kDefaultRingEvents = std::size_t{1} << 21;

    // One recorder per process: the engine's clock is a plain function that finds it through a
    // process-wide pointer. source is the clock the engine would read without recording.
    explicit TraceRecorder(ClockFn source = steadyClockNs, std::size_t ringEvents = kDefaultRingEvents);
    ~TraceRecorder();
    TraceRecorder(const TraceRecorder&) = delete;
    TraceRecorder& operator=(const TraceRecorder&) = delete;

    // The engine's operations, recorded. addReport is the report path (any one thread at a time);
    // the others belong to the main thread.
    void addReport(int64_t timePointNs);
    void reset();
    void update();
    RateSnapshot snapshot();

    // Starts the writer thread. file may be null: the session is then only summarised. The
    // header line (without its line break) is written first. The recorder owns the file from here.
    void start(std::FILE* file, const std::string& headerLine);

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
    void push(TraceEventKind kind, int64_t value);
    void writerLoop();
    void drain();
    void writeChunk(const std::string& chunk, int64_t chunkLines, int64_t chunkReports, int64_t lastReportNs);
    void fail(const std::string& problem);

    // One engine operation at a time, recorded in the order performed. A spin lock rather than a
    // mutex: the report path pays one atomic exchange to take it and a plain store to release it.
    // Only the main thread's update holds it long (one analysis, tens of µs, every 200 ms).
    class OrderLock {
    public:
        void lock() {
            while (busy.exchange(true, std::memory_order_acquire)) {
                while (busy.load(std::memory_order_relaxed)) std::this_thread::yield();
            }
        }
        void unlock() { busy.store(false, std::memory_order_release); }

    private:
        std::atomic<bool> busy{false};
    };

    const ClockFn source;
    OrderLock order;

    // Ring: the producer (whoever holds `order`) advances head, the writer advances tail. Each
    // side's index on its own cache line, and the producer reads the writer's only when its
    // last copy says the ring is full, so the two threads do not pull one line back and forth.
    static constexpr std::size_t kCacheLine = 64;
    std::unique_ptr<TraceEvent[]> ring;
    const std::size_t mask;
    alignas(kCacheLine) std::atomic<uint64_t> head{0};
    uint64_t tailSeen = 0;    // under `order`: the writer's tail as last read
    bool overflowed = false;  // under `order`: once set, nothing more is recorded
    alignas(kCacheLine) std::atomic<uint64_t> tail{0};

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
    SessionSummary sessionSummary;
};
