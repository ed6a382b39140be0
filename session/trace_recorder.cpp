#include "session/trace_recorder.h"

#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstring>

namespace {

// The recorder the engine's clock records into, and the clock it reads. Set before the engine is
// constructed, cleared when the recorder goes.
TraceRecorder* gRecorder = nullptr;
ClockFn gSource = steadyClockNs;
bool gRecording = false;  // under the recorder's `order` lock: events are kept from start() on

constexpr auto kWriterPause = std::chrono::milliseconds(2);
constexpr uint64_t kPrefetchAhead = 16;  // events: four cache lines

std::size_t roundUpToPowerOfTwo(std::size_t n) {
    std::size_t p = 1;
    while (p < n) p <<= 1;
    return p;
}

ClockFn registerSource(ClockFn source) {
    gSource = source != nullptr ? source : steadyClockNs;
    return gSource;
}

void appendNumberLine(std::string& out, const char* command, int64_t value) {
    out += command;
    char buf[24];
    out.append(buf, std::to_chars(buf, buf + sizeof buf, value).ptr);
    out += '\n';
}

}  // namespace

TraceRecorder::TraceRecorder(ClockFn clockSource, std::size_t ringEvents)
    : source(registerSource(clockSource)),
      // Value-initialised: every page of the ring is written now, so the report path never
      // meets a page fault on its first pass through it.
      ring(new TraceEvent[roundUpToPowerOfTwo(ringEvents)]()),
      mask(roundUpToPowerOfTwo(ringEvents) - 1),
      engine(&TraceRecorder::clock) {
    gRecorder = this;
}

TraceRecorder::~TraceRecorder() {
    if (writer.joinable()) stop("");
    gRecorder = nullptr;
    gRecording = false;
}

int64_t TraceRecorder::clock() {
    const int64_t now = gSource();
    if (gRecording && gRecorder != nullptr) gRecorder->push(TraceEventKind::Clock, now);
    return now;
}

// Called with `order` held.
void TraceRecorder::push(TraceEventKind kind, int64_t value) {
    if (overflowed || !gRecording) return;
    const uint64_t h = head.load(std::memory_order_relaxed);
    if (h - tailSeen > mask) tailSeen = tail.load(std::memory_order_acquire);
    if (h - tailSeen > mask) {
        overflowed = true;
        failure.store(true, std::memory_order_release);
        return;
    }
    ring[h & mask] = TraceEvent{value, kind};
    head.store(h + 1, std::memory_order_release);
    // The ring's next lines were last touched a whole ring ago and are long out of the cache:
    // ask for the one a few events ahead now, so a later report does not wait for memory.
    __builtin_prefetch(&ring[(h + kPrefetchAhead) & mask], 1);
}

void TraceRecorder::addReport(int64_t timePointNs) {
    std::lock_guard<OrderLock> lock(order);
    engine.addReport(timePointNs);
    push(TraceEventKind::Report, timePointNs);
}

void TraceRecorder::reset() {
    std::lock_guard<OrderLock> lock(order);
    engine.reset();
    push(TraceEventKind::Reset, 0);
}

void TraceRecorder::update() {
    std::lock_guard<OrderLock> lock(order);
    engine.update();
    push(TraceEventKind::Update, 0);
}

RateSnapshot TraceRecorder::snapshot() {
    std::lock_guard<OrderLock> lock(order);
    RateSnapshot s = engine.snapshot();
    push(TraceEventKind::Snapshot, 0);
    return s;
}

void TraceRecorder::start(std::FILE* output, const std::string& headerLine) {
    file = output;
    if (file != nullptr) writeChunk(headerLine + "\n", 1, 0, 0);
    {
        std::lock_guard<OrderLock> lock(order);
        gRecording = true;
    }
    // The engine's state at construction cannot be replayed (a replay constructs its engine at
    // clock 0); from a reset on, it can.
    reset();
    writer = std::thread(&TraceRecorder::writerLoop, this);
}

void TraceRecorder::writerLoop() {
    while (!stopping.load(std::memory_order_acquire)) {
        drain();
        std::this_thread::sleep_for(kWriterPause);
    }
}

// Everything in the ring, formatted in one chunk, into the summary and the file.
void TraceRecorder::drain() {
    const uint64_t end = head.load(std::memory_order_acquire);
    uint64_t t = tail.load(std::memory_order_relaxed);
    if (t == end) return;
    std::string chunk;
    int64_t lines = 0;
    int64_t reports = 0;
    int64_t lastReport = 0;
    for (; t != end; ++t) {
        const TraceEvent e = ring[t & mask];
        switch (e.kind) {
        case TraceEventKind::Clock:
            appendNumberLine(chunk, "clock ", e.value);
            break;
        case TraceEventKind::Report:
            appendNumberLine(chunk, "report ", e.value);
            sessionSummary.addReport(e.value);
            ++reports;
            lastReport = e.value;
            break;
        case TraceEventKind::Update:
            chunk += "update\n";
            break;
        case TraceEventKind::Reset:
            chunk += "reset\n";
            sessionSummary.reset();
            break;
        case TraceEventKind::Snapshot:
            chunk += "snapshot\n";
            break;
        }
        ++lines;
    }
    tail.store(end, std::memory_order_release);
    writeChunk(chunk, lines, reports, lastReport);
}

void TraceRecorder::writeChunk(const std::string& chunk, int64_t chunkLines, int64_t chunkReports,
                               int64_t lastReportNs) {
    if (file == nullptr || fileFailed) return;
    const bool ok = std::fwrite(chunk.data(), 1, chunk.size(), file) == chunk.size() && std::fflush(file) == 0;
    if (!ok) {
        fileFailed = true;
        fail(std::strerror(errno));
        return;
    }
    if (chunkReports > 0) {
        if (written.reports == 0) firstReportNs = sessionSummary.firstTimeNs();
        written.reports += chunkReports;
        written.seconds = static_cast<double>(lastReportNs - firstReportNs) / 1e9;
    }
    written.lines += chunkLines;
}

void TraceRecorder::fail(const std::string& what) {
    if (problem.empty()) problem = what;
    failure.store(true, std::memory_order_release);
}

TraceOutcome TraceRecorder::stop(const std::string& closingLine) {
    {
        std::lock_guard<OrderLock> lock(order);
        gRecording = false;
    }
    stopping.store(true, std::memory_order_release);
    if (writer.joinable()) writer.join();
    drain();
    bool overflow;
    {
        std::lock_guard<OrderLock> lock(order);
        overflow = overflowed;
    }
    if (overflow) {
        fail("the trace writer fell behind by more than the buffer holds");
    } else if (!closingLine.empty()) {
        writeChunk(closingLine + "\n", 1, 0, 0);
    }
    if (file != nullptr) {
        if (std::fclose(file) != 0 && !fileFailed) {
            fileFailed = true;
            fail(std::strerror(errno));
        }
        file = nullptr;
    }
    TraceOutcome outcome = written;
    outcome.ok = problem.empty();
    outcome.problem = problem;
    return outcome;
}
