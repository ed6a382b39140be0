#include "session/trace_recorder.h"

#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstring>

#include "session/trace_format.h"

namespace {

// The recorder the engine's clock records into, and the clock it reads. Set before the engine is
// constructed, cleared when the recorder goes.
TraceRecorder* activeRecorder = nullptr;
ClockFn sourceClock = steadyClockNs;

constexpr auto kWriterPause = std::chrono::milliseconds(2);
constexpr auto kHandOverFullPause = std::chrono::microseconds(100);
constexpr uint64_t kPrefetchAhead = 32;  // words: four cache lines

// The ring's words. An event is one word with its kind in the low 3 bits, followed by raw words
// for what does not fit:
//   Report: a report without motion: the engine's clock reading less the time point in bits 3-31
//           (0 to 2^29 - 1 ns), the time point less the previous report's as an int32 in bits 32-63;
//   ReportInFull: two raw words follow, the clock reading and the time point;
//   Clock: one raw word follows, the clock reading (of an update or a reset);
//   MovedReport: a report with its motion in one word, as a mouse at 500 Hz and faster sends them:
//           the background flag in bit 3, the lag in bits 4-21 (below 2^18 ns), the step as a
//           22-bit two's complement in bits 22-43, dx and dy as 10-bit ones in bits 44-53 and 54-63;
//   Motion: the motion of the Report or ReportInFull that follows, when MovedReport cannot hold the
//           report: the background flag in bit 3, then one raw word with dx in its high and dy in
//           its low half.
enum WordKind : uint64_t {
    kReport = 0,
    kReportInFull = 1,
    kClock = 2,
    kUpdate = 3,
    kReset = 4,
    kSnapshot = 5,
    kMovedReport = 6,
    kMotion = 7
};
constexpr uint64_t kKindMask = 7;
constexpr uint64_t kLagLimit = uint64_t{1} << 29;
constexpr uint64_t kStepBias = uint64_t{1} << 31;  // int32 range: step + bias below 2^32
constexpr uint64_t kBackgroundBit = uint64_t{1} << 3;

// A MovedReport's fields: where each starts and how wide it is.
constexpr int kMovedLagAt = 4;
constexpr int kMovedLagBits = 18;
constexpr int kMovedStepAt = 22;
constexpr int kMovedStepBits = 22;
constexpr int kMovedDxAt = 44;
constexpr int kMovedDyAt = 54;
constexpr int kMovedMotionBits = 10;

constexpr uint64_t fieldMask(int bits) {
    return (uint64_t{1} << bits) - 1;
}

// Whether v, taken as a signed 64-bit number, fits a two's complement field of `bits`.
bool fitsSigned(uint64_t v, int bits) {
    return v + (uint64_t{1} << (bits - 1)) < (uint64_t{1} << bits);
}

// The signed field of `bits` at `at`, sign-extended.
int64_t signedField(uint64_t word, int at, int bits) {
    return static_cast<int64_t>(((word >> at) & fieldMask(bits)) << (64 - bits)) >> (64 - bits);
}

std::size_t roundUpToPowerOfTwo(std::size_t n) {
    std::size_t p = 1;
    while (p < n) p <<= 1;
    return p;
}

ClockFn registerSource(ClockFn source) {
    sourceClock = source != nullptr ? source : steadyClockNs;
    return sourceClock;
}

}  // namespace

TraceRecorder::TraceRecorder(ClockFn clockSource, std::size_t ringEvents)
    : source(registerSource(clockSource)),
      // Value-initialised: every page of the ring is written now, so the report path never
      // meets a page fault on its first pass through it.
      ring(new uint64_t[roundUpToPowerOfTwo(ringEvents)]()),
      mask(roundUpToPowerOfTwo(ringEvents) - 1),
      handOver(new Report[kHandOverReports]()),
      engine(&TraceRecorder::clock) {
    activeRecorder = this;
}

TraceRecorder::~TraceRecorder() {
    if (writer.joinable()) stop("");
    activeRecorder = nullptr;
}

int64_t TraceRecorder::clock() {
    const int64_t now = sourceClock();
    TraceRecorder* r = activeRecorder;
    if (r == nullptr) return now;
    // Called by the engine, so by the thread that owns it.
    if (r->feeding) {
        r->feedClockNs = now;
    } else if (r->recording) {
        r->pushWord(kClock);
        r->pushWord(static_cast<uint64_t>(now));
        r->publish();
    }
    return now;
}

// The owner: a word of the event being written.
void TraceRecorder::pushWord(uint64_t word) {
    if (overflowed) return;
    if (pending - tailSeen > mask) tailSeen = tail.load(std::memory_order_acquire);
    if (pending - tailSeen > mask) {
        overflowed = true;
        failure.store(true, std::memory_order_release);
        return;
    }
    ring[pending & mask] = word;
    ++pending;
    // The ring's next lines were last touched a whole ring ago and are long out of the cache:
    // ask for the one a few words ahead now, so a later report does not wait for memory.
    __builtin_prefetch(&ring[(pending + kPrefetchAhead) & mask], 1);
}

// The owner: the event written so far becomes the writer's (an event cut by a full ring never does).
void TraceRecorder::publish() {
    if (!overflowed) head.store(pending, std::memory_order_release);
}

void TraceRecorder::pushReport(const Report& report, int64_t clockNs) {
    const int64_t timePointNs = report.timePointNs;
    const uint64_t step = static_cast<uint64_t>(timePointNs) - static_cast<uint64_t>(lastReportNs);
    const uint64_t lag = static_cast<uint64_t>(clockNs) - static_cast<uint64_t>(timePointNs);
    lastReportNs = timePointNs;
    const ReportMotion motion = report.motion;
    if (motion.known) {
        const uint64_t flag = report.background ? kBackgroundBit : 0;
        const uint64_t dx = static_cast<uint64_t>(static_cast<int64_t>(motion.dx));
        const uint64_t dy = static_cast<uint64_t>(static_cast<int64_t>(motion.dy));
        // One word for the report and its motion whenever it fits, so that motion costs the
        // report path nothing at the rates where the path is busy.
        if (lag < (uint64_t{1} << kMovedLagBits) && fitsSigned(step, kMovedStepBits) &&
            fitsSigned(dx, kMovedMotionBits) && fitsSigned(dy, kMovedMotionBits)) {
            pushWord(kMovedReport | flag | (lag << kMovedLagAt) | ((step & fieldMask(kMovedStepBits)) << kMovedStepAt) |
                     ((dx & fieldMask(kMovedMotionBits)) << kMovedDxAt) |
                     ((dy & fieldMask(kMovedMotionBits)) << kMovedDyAt));
            publish();
            return;
        }
        pushWord(kMotion | flag);
        pushWord((dx << 32) | (dy & fieldMask(32)));
    }
    if (lag < kLagLimit && step + kStepBias < (uint64_t{1} << 32)) {
        pushWord(kReport | (lag << 3) | (step << 32));
    } else {
        pushWord(kReportInFull);
        pushWord(static_cast<uint64_t>(clockNs));
        pushWord(static_cast<uint64_t>(timePointNs));
    }
    publish();
}

void TraceRecorder::feed(const Report& report) {
    feeding = true;
    engine.addReport(report.timePointNs);
    feeding = false;
    if (recording) pushReport(report, feedClockNs);
}

void TraceRecorder::feedHandedOver() {
    const uint64_t end = handOverHead.load(std::memory_order_acquire);
    uint64_t t = handOverTail.load(std::memory_order_relaxed);
    if (t == end) return;
    for (; t != end; ++t) feed(handOver[t & (kHandOverReports - 1)]);
    handOverTail.store(end, std::memory_order_release);
}

void TraceRecorder::addReport(int64_t timePointNs, ReportMotion motion, bool background) {
    const Report report{timePointNs, motion, background};
    for (;;) {
        uint32_t nobody = kNobody;
        if (owner.compare_exchange_strong(nobody, kReportPath, std::memory_order_acquire)) {
            // Reports handed over before this one go first.
            if (handOverTail.load(std::memory_order_relaxed) != handOverHead.load(std::memory_order_relaxed)) {
                feedHandedOver();
            }
            feed(report);
            owner.store(kNobody, std::memory_order_release);
            return;
        }
        // The main thread is inside the engine: hand the report over instead of waiting.
        const uint64_t h = handOverHead.load(std::memory_order_relaxed);
        if (h - handOverTail.load(std::memory_order_acquire) < kHandOverReports) {
            handOver[h & (kHandOverReports - 1)] = report;
            handOverHead.store(h + 1, std::memory_order_release);
            return;
        }
        // Seconds of reports handed over and none taken: the main thread is stalled. Sleep (a
        // spin would keep a lower-priority main thread from running), then try again.
        std::this_thread::sleep_for(kHandOverFullPause);
    }
}

// The main thread waits only for the report path's short turn, which runs at a priority at
// least its own; then it feeds what was handed over while it waited.
void TraceRecorder::enterAsMain() {
    uint32_t nobody = kNobody;
    while (!owner.compare_exchange_weak(nobody, kMainThread, std::memory_order_acquire)) {
        nobody = kNobody;
        std::this_thread::yield();
    }
    feedHandedOver();
}

void TraceRecorder::leaveAsMain() {
    feedHandedOver();
    owner.store(kNobody, std::memory_order_release);
    // A report handed over after that feed would wait for the next owner: take it now, unless the
    // report path has come in (it feeds the handed-over reports before its own).
    while (handOverTail.load(std::memory_order_relaxed) != handOverHead.load(std::memory_order_acquire)) {
        uint32_t nobody = kNobody;
        if (!owner.compare_exchange_strong(nobody, kMainThread, std::memory_order_acquire)) break;
        feedHandedOver();
        owner.store(kNobody, std::memory_order_release);
    }
}

void TraceRecorder::reset() {
    enterAsMain();
    engine.reset();
    if (recording) {
        pushWord(kReset);
        publish();
    }
    leaveAsMain();
}

void TraceRecorder::update() {
    enterAsMain();
    engine.update();
    if (recording) {
        pushWord(kUpdate);
        publish();
    }
    leaveAsMain();
}

RateSnapshot TraceRecorder::snapshot() {
    enterAsMain();
    RateSnapshot s = engine.snapshot();
    if (recording) {
        pushWord(kSnapshot);
        publish();
    }
    leaveAsMain();
    return s;
}

void TraceRecorder::start(std::FILE* output, const std::string& headerLine, const std::optional<InputNote>& input) {
    file = output;
    inputContext = SessionContext();
    if (input) {
        inputContext.hasInput = true;
        inputContext.input = *input;
    }
    if (file != nullptr) {
        if (input) {
            writeChunk(headerLine + "\n" + inputNoteLine(*input) + "\n", 2, 0, 0);
        } else {
            writeChunk(headerLine + "\n", 1, 0, 0);
        }
    }
    enterAsMain();
    recording = true;
    leaveAsMain();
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
    const auto report = [&](int64_t clockNs, int64_t timePointNs) {
        appendClockLine(chunk, clockNs);
        appendReportLine(chunk, timePointNs, decodedMotion, decodedBackground);
        sessionSummary.addReport(timePointNs, decodedMotion, sessionReportThrottled(inputContext, decodedBackground));
        decodedMotion = ReportMotion{};
        decodedBackground = false;
        decodedReportNs = timePointNs;
        lastReport = timePointNs;
        ++reports;
        lines += 2;
    };
    while (t != end) {
        const uint64_t word = ring[t++ & mask];
        switch (word & kKindMask) {
        case kReport: {
            const int64_t timePointNs =
                static_cast<int64_t>(static_cast<uint64_t>(decodedReportNs) +
                                     static_cast<uint64_t>(static_cast<int64_t>(static_cast<int32_t>(word >> 32))));
            const uint64_t lag = (word >> 3) & (kLagLimit - 1);
            report(static_cast<int64_t>(static_cast<uint64_t>(timePointNs) + lag), timePointNs);
            break;
        }
        case kReportInFull: {
            const int64_t clockNs = static_cast<int64_t>(ring[t++ & mask]);
            const int64_t timePointNs = static_cast<int64_t>(ring[t++ & mask]);
            report(clockNs, timePointNs);
            break;
        }
        case kMovedReport: {
            decodedMotion = ReportMotion{static_cast<int32_t>(signedField(word, kMovedDxAt, kMovedMotionBits)),
                                         static_cast<int32_t>(signedField(word, kMovedDyAt, kMovedMotionBits)), true};
            decodedBackground = (word & kBackgroundBit) != 0;
            const int64_t timePointNs =
                static_cast<int64_t>(static_cast<uint64_t>(decodedReportNs) +
                                     static_cast<uint64_t>(signedField(word, kMovedStepAt, kMovedStepBits)));
            const uint64_t lag = (word >> kMovedLagAt) & fieldMask(kMovedLagBits);
            report(static_cast<int64_t>(static_cast<uint64_t>(timePointNs) + lag), timePointNs);
            break;
        }
        case kMotion: {
            const uint64_t both = ring[t++ & mask];
            decodedMotion = ReportMotion{static_cast<int32_t>(static_cast<uint32_t>(both >> 32)),
                                         static_cast<int32_t>(static_cast<uint32_t>(both)), true};
            decodedBackground = (word & kBackgroundBit) != 0;
            break;
        }
        case kClock:
            appendClockLine(chunk, static_cast<int64_t>(ring[t++ & mask]));
            ++lines;
            break;
        case kUpdate:
            chunk += kUpdateLine;
            ++lines;
            break;
        case kReset:
            chunk += kResetLine;
            sessionSummary.reset();
            ++lines;
            break;
        case kSnapshot:
            chunk += kSnapshotLine;
            ++lines;
            break;
        }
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
    enterAsMain();
    recording = false;
    leaveAsMain();
    stopping.store(true, std::memory_order_release);
    if (writer.joinable()) writer.join();
    drain();
    enterAsMain();
    const bool overflow = overflowed;
    leaveAsMain();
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
