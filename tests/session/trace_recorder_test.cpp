// The trace recorder: a session recorded while a report thread races the main thread's updates
// must replay to the same snapshots byte for byte; a file that cannot be written and a writer
// that falls behind end the recording with a complete prefix and a reason.
// Also run under ThreadSanitizer (the suite name carries "Concurrency").

#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "session/trace_format.h"
#include "session/snapshot_json.h"
#include "session/trace_recorder.h"

namespace {

int64_t replayNowNs = 0;
int64_t replayClock() {
    return replayNowNs;
}

struct Replayed {
    std::vector<std::string> snapshots;
    std::vector<TraceLine> reports;
    std::vector<std::string> reportLines;
    std::vector<int64_t> reportClocks;  // the clock reading before each report line
    SessionSummary summary;
    SessionContext notes;
    std::vector<std::string> comments;
    int64_t lines = 0;
    bool allValid = true;
};

// Reads a trace file back through the replay's line parser and a fresh engine.
Replayed replay(std::FILE* file) {
    Replayed r;
    std::rewind(file);
    replayNowNs = 0;
    RateAnalyzer engine(replayClock);
    readTrace(file, r.notes, [&](const TraceEntry& entry) {
        const TraceLine& line = entry.line;
        ++r.lines;
        switch (line.command) {
        case TraceCommand::Skip:
            r.comments.emplace_back(entry.text, entry.length);
            break;
        case TraceCommand::Clock:
            replayNowNs = line.value;
            break;
        case TraceCommand::Report:
            engine.addReport(line.value);
            r.summary.addReport(line.value, line.motion, sessionReportThrottled(r.notes, line.background));
            r.reports.push_back(line);
            r.reportLines.emplace_back(entry.text, entry.length);
            r.reportClocks.push_back(replayNowNs);
            break;
        case TraceCommand::Update:
            engine.update();
            break;
        case TraceCommand::Reset:
            engine.reset();
            r.summary.reset();
            break;
        case TraceCommand::Snapshot:
            r.snapshots.push_back(snapshotJson(engine.snapshot()));
            break;
        case TraceCommand::Invalid:
            r.allValid = false;
            break;
        }
        return true;
    });
    return r;
}

// The file the recorder writes to, kept open for reading back (the recorder closes its own handle).
struct TraceFile {
    std::string path;
    TraceFile() {
        char name[] = "/tmp/corvelle-trace-XXXXXX";
        const int fd = mkstemp(name);
        EXPECT_GE(fd, 0);
        close(fd);
        path = name;
    }
    ~TraceFile() { std::remove(path.c_str()); }
    std::FILE* openForWriting() const { return std::fopen(path.c_str(), "w"); }
    std::FILE* openForReading() const { return std::fopen(path.c_str(), "r"); }
};

}  // namespace

TEST(TraceRecorderConcurrencyTest, RacingSessionReplaysByteForByte) {
    TraceFile trace;
    TraceRecorder recorder(steadyClockNs, std::size_t{1} << 20);
    recorder.start(trace.openForWriting(), "# corvelle-probe test, started now, device: Test [USB]");

    // Reports about every 20 µs from their own thread, stamped before they are handed over, as
    // the input worker does; the main thread updates continuously, snapshots now and then and
    // resets once, so reports keep landing between an update's clock reading and its work.
    std::atomic<bool> done{false};
    std::atomic<int64_t> sent{0};
    std::thread reporter([&] {
        int64_t next = steadyClockNs();
        while (!done.load(std::memory_order_relaxed)) {
            const int64_t t = steadyClockNs();
            if (t < next) continue;
            recorder.addReport(t);
            sent.fetch_add(1, std::memory_order_relaxed);
            next = t + 20'000;
        }
    });
    // At least 0.8 s before the reset and 0.7 s after it, and 3000 reports after it however
    // slowly a busy machine lets the report thread run.
    std::vector<std::string> live;
    const int64_t resetAt = steadyClockNs() + 800'000'000;
    int64_t sentAtReset = -1;
    for (int i = 0;; ++i) {
        recorder.update();
        // A breath between updates, as the probe's own loop takes: without it the updates
        // alone outrun the writer thread whenever a busy machine leaves it little time.
        std::this_thread::sleep_for(std::chrono::microseconds(20));
        if (i % 64 == 0) live.push_back(snapshotJson(recorder.snapshot()));
        const int64_t now = steadyClockNs();
        if (sentAtReset < 0 && now > resetAt) {
            recorder.reset();
            sentAtReset = sent.load();
        }
        if (sentAtReset >= 0 && now > resetAt + 700'000'000 && sent.load() - sentAtReset >= 3000) break;
    }
    done.store(true);
    reporter.join();
    live.push_back(snapshotJson(recorder.snapshot()));
    const TraceOutcome outcome = recorder.stop("# background reports: 0 of 0");
    ASSERT_TRUE(outcome.ok) << outcome.problem;

    std::FILE* file = trace.openForReading();
    ASSERT_NE(file, nullptr);
    const Replayed r = replay(file);
    std::fclose(file);
    EXPECT_TRUE(r.allValid);
    EXPECT_EQ(r.lines, outcome.lines);
    ASSERT_EQ(r.snapshots.size(), live.size());
    for (std::size_t i = 0; i < live.size(); ++i) {
        ASSERT_EQ(r.snapshots[i], live[i]) << "snapshot " << i;
    }
    bool measured = false;
    for (const std::string& line : live) measured = measured || line.find("\"statsValid\":true") != std::string::npos;
    EXPECT_TRUE(measured) << "no snapshot holds a measured rate";

    // The recorder's summary was fed with the same time points as the replay's.
    const SessionFigures recorded = recorder.summary().figures();
    const SessionFigures replayed = r.summary.figures();
    EXPECT_GE(recorded.reports, 3000);  // the reports since the reset
    EXPECT_EQ(recorded.reports, replayed.reports);
    EXPECT_EQ(recorded.seconds, replayed.seconds);
    EXPECT_EQ(recorded.baseIntervalUs, replayed.baseIntervalUs);
    EXPECT_EQ(recorded.missedReports, replayed.missedReports);
}

namespace {

// A clock that holds the main thread inside the engine (in an update's clock reading) until the
// report thread has handed over its reports, or a few seconds have passed.
std::atomic<bool> holdMain{false};
std::atomic<int> reportsSent{0};
std::atomic<bool> heldTooLong{false};
std::thread::id mainThread;
constexpr int kHandedOverReports = 200;

int64_t holdingClock() {
    if (holdMain.load() && std::this_thread::get_id() == mainThread) {
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (reportsSent.load() < kHandedOverReports) {
            if (std::chrono::steady_clock::now() > giveUp) {
                heldTooLong.store(true);
                break;
            }
            std::this_thread::yield();
        }
        holdMain.store(false);
    }
    return steadyClockNs();
}

}  // namespace

// While the main thread is inside the engine, the report path hands its reports over instead of
// waiting for it; they reach the engine in order when it leaves, and the trace says so.
TEST(TraceRecorderConcurrencyTest, ReportsAreHandedOverWhileTheMainThreadIsInside) {
    TraceFile trace;
    mainThread = std::this_thread::get_id();
    TraceRecorder recorder(holdingClock, std::size_t{1} << 16);
    recorder.start(trace.openForWriting(), "# corvelle-probe test, started now, device: Test");
    // Each report's motion is its number, and every third came in the background: the hand-over
    // keeps them with their time points.
    const auto motionOf = [](int i) { return ReportMotion{i, -i, true}; };
    for (int i = 0; i < 50; ++i) recorder.addReport(steadyClockNs(), motionOf(i), i % 3 == 0);
    reportsSent.store(0);
    holdMain.store(true);
    std::thread reporter([&] {
        for (int i = 50; i < 50 + kHandedOverReports; ++i) {
            recorder.addReport(steadyClockNs(), motionOf(i), i % 3 == 0);
            reportsSent.fetch_add(1);
        }
    });
    recorder.update();  // held inside until every report was handed over
    reporter.join();
    EXPECT_FALSE(heldTooLong.load()) << "the report path waited for the main thread";
    const std::string live = snapshotJson(recorder.snapshot());
    const TraceOutcome outcome = recorder.stop("");
    ASSERT_TRUE(outcome.ok) << outcome.problem;
    EXPECT_EQ(outcome.reports, 50 + kHandedOverReports);

    std::FILE* file = trace.openForReading();
    ASSERT_NE(file, nullptr);
    const Replayed r = replay(file);
    std::fclose(file);
    EXPECT_TRUE(r.allValid);
    ASSERT_EQ(r.snapshots.size(), 1u);
    EXPECT_EQ(r.snapshots[0], live);
    EXPECT_EQ(r.summary.reportCount(), 50 + kHandedOverReports);
    ASSERT_EQ(r.reports.size(), 50u + kHandedOverReports);
    for (int i = 0; i < 50 + kHandedOverReports; ++i) {
        const TraceLine& line = r.reports[static_cast<std::size_t>(i)];
        ASSERT_TRUE(line.motion.known) << "report " << i;
        EXPECT_EQ(line.motion.dx, i);
        EXPECT_EQ(line.motion.dy, -i);
        EXPECT_EQ(line.background, i % 3 == 0) << "report " << i;
    }
}

namespace {

std::atomic<int64_t> setClockNs{0};

int64_t setClock() {
    return setClockNs.load();
}

}  // namespace

// Each report line carries the motion it was given and the clock reading beside it, whatever
// their size: one word holds a report with small motion (the common case at high rates), larger
// steps, lags and counts are kept in full. The background flag is written only with a motion.
TEST(TraceRecorderConcurrencyTest, MotionAndBackgroundReachTheReportLines) {
    struct Case {
        int64_t stepNs;  // from the previous report
        int64_t lagNs;   // the engine's clock reading after the time point
        ReportMotion motion;
        bool background;
    };
    constexpr int64_t kStepEdge = int64_t{1} << 21;  // the one-word form's step: below it, and -it
    constexpr int64_t kLagEdge = int64_t{1} << 18;   // its lag: below it
    const Case cases[] = {
        {125'000, 3'000, {}, false},
        {125'000, 3'000, {}, true},  // no motion known: nothing to write the flag beside
        {125'000, 3'000, {0, 0, true}, false},
        {1'000'000, 0, {1, -1, true}, true},
        {125'000, 2'500, {511, -512, true}, true},
        {125'000, 2'500, {-512, 511, true}, false},
        {125'000, 2'500, {512, 0, true}, false},
        {125'000, 2'500, {0, -513, true}, true},
        {125'000, 2'500, {INT32_MIN, INT32_MAX, true}, true},
        {125'000, 2'500, {INT32_MAX, INT32_MIN, true}, false},
        {kStepEdge - 1, 100, {3, 4, true}, false},
        {kStepEdge, 100, {3, 4, true}, true},
        {-kStepEdge, 100, {-3, -4, true}, false},
        {-kStepEdge - 1, 100, {-3, -4, true}, true},
        {125'000, kLagEdge - 1, {5, 6, true}, false},
        {125'000, kLagEdge, {5, 6, true}, true},
        {125'000, -1, {7, 8, true}, false},  // a time point after the clock reading
        {5'000'000'000, 100, {9, 10, true}, true},
        {125'000, 100, {}, false},
        {125'000, 100, {-1, 1, true}, false},
    };
    TraceFile trace;
    setClockNs.store(1'000'000'000);
    TraceRecorder recorder(setClock, 1024);
    recorder.start(trace.openForWriting(), "# corvelle-probe test, started now, device: Test");
    std::vector<std::string> expected;
    std::vector<int64_t> expectedClocks;
    int64_t t = 1'000'000'000;
    for (const Case& c : cases) {
        t += c.stepNs;
        setClockNs.store(t + c.lagNs);
        recorder.addReport(t, c.motion, c.background);
        std::string line = "report " + std::to_string(t);
        if (c.motion.known) {
            line += " " + std::to_string(c.motion.dx) + " " + std::to_string(c.motion.dy);
            if (c.background) line += " 1";
        }
        expected.push_back(line);
        expectedClocks.push_back(t + c.lagNs);
    }
    const TraceOutcome outcome = recorder.stop("");
    ASSERT_TRUE(outcome.ok) << outcome.problem;

    std::FILE* file = trace.openForReading();
    ASSERT_NE(file, nullptr);
    const Replayed r = replay(file);
    std::fclose(file);
    EXPECT_TRUE(r.allValid);
    EXPECT_EQ(r.reportLines, expected);
    EXPECT_EQ(r.reportClocks, expectedClocks);
}

// The input note follows the header; with it the recorder's summary leaves out the background
// reports Windows throttled, as the replay of its trace does; without it, or on a system that does
// not throttle, they are judged as any others (and the beats between them read as missed).
TEST(TraceRecorderConcurrencyTest, TheInputNoteDecidesWhatWasThrottled) {
    const InputNote windows11{22631, {1u, 0u, 8u, std::nullopt}, {UsbSpeed::High, 1u, false}};
    const InputNote windows10{19045, {}, {}};
    struct Case {
        const char* name;
        std::optional<InputNote> input;
        bool throttles;
    };
    const Case cases[] = {
        {"no note", std::nullopt, false},
        {"Windows 11", windows11, true},
        {"Windows 10", windows10, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TraceFile trace;
        setClockNs.store(1'000'000'000);
        TraceRecorder recorder(setClock, std::size_t{1} << 16);
        const std::string header = "# corvelle-probe test, started now, device: Test";
        recorder.start(trace.openForWriting(), header, c.input);
        // 1000 Hz for 4 s, from 1 s to 3 s in the background, where Windows passes every 8th.
        int64_t background = 0;
        for (int64_t beat = 0; beat < 4000; ++beat) {
            const bool behind = beat >= 1000 && beat < 3000;
            if (behind && beat % 8 != 0) continue;
            const int64_t t = 1'000'000'000 + beat * 1'000'000 + 20'000;
            setClockNs.store(t + 1'000);
            recorder.addReport(t, ReportMotion{30, -20, true}, behind);  // a fast hand
            if (behind) ++background;
        }
        const TraceOutcome outcome = recorder.stop("# background reports: 0 of 0");
        ASSERT_TRUE(outcome.ok) << outcome.problem;

        std::FILE* file = trace.openForReading();
        ASSERT_NE(file, nullptr);
        const Replayed r = replay(file);
        std::fclose(file);
        ASSERT_GE(r.comments.size(), 2u);
        EXPECT_EQ(r.comments[0], header);
        EXPECT_EQ(r.notes.hasInput, c.input.has_value());
        if (c.input) {
            EXPECT_EQ(r.comments[1], inputNoteLine(*c.input));
        }

        const SessionFigures recorded = recorder.summary().figures();
        const SessionFigures replayed = r.summary.figures();
        EXPECT_EQ(recorded.throttledReports, c.throttles ? background : 0);
        EXPECT_EQ(replayed.throttledReports, recorded.throttledReports);
        EXPECT_EQ(replayed.missedReports, recorded.missedReports);
        EXPECT_EQ(replayed.lateReports, recorded.lateReports);
        if (c.throttles) {
            EXPECT_EQ(recorded.missedReports, 0);
        } else {
            EXPECT_GT(recorded.missedReports, 1000) << "the beats Windows held back read as missed";
        }
    }
}

// Time points the compact form of a report cannot hold (ahead of the clock, seconds apart,
// at the ends of the range) are recorded in full and replay the same.
TEST(TraceRecorderConcurrencyTest, TimePointsOfAnyDistanceReplay) {
    TraceFile trace;
    TraceRecorder recorder(steadyClockNs, 1024);
    recorder.start(trace.openForWriting(), "# corvelle-probe test, started now, device: Test");
    const int64_t now = steadyClockNs();
    const int64_t points[] = {now - 1'000, now + 5'000'000'000, now - 3'000'000'000, now - 1'000'000,    INT64_MIN,
                              INT64_MAX,   now - 600'000'000,   now - 2'000,         now - 1'000'000'000};
    for (const int64_t t : points) recorder.addReport(t);
    const std::string live = snapshotJson(recorder.snapshot());
    const TraceOutcome outcome = recorder.stop("");
    ASSERT_TRUE(outcome.ok) << outcome.problem;

    std::FILE* file = trace.openForReading();
    ASSERT_NE(file, nullptr);
    const Replayed r = replay(file);
    std::fclose(file);
    ASSERT_EQ(r.snapshots.size(), 1u);
    EXPECT_EQ(r.snapshots[0], live);
    EXPECT_EQ(r.summary.reportCount(), 9);
    EXPECT_EQ(r.summary.firstTimeNs(), points[0]);
    EXPECT_EQ(recorder.summary().figures().longestGapUs, r.summary.figures().longestGapUs);
}

TEST(TraceRecorderConcurrencyTest, UnwritableFileStopsWithAReason) {
    std::FILE* full = std::fopen("/dev/full", "w");
    ASSERT_NE(full, nullptr);
    TraceRecorder recorder(steadyClockNs, 1024);
    recorder.start(full, "# corvelle-probe test, started now, device: Test");
    EXPECT_TRUE(recorder.failed());
    recorder.addReport(steadyClockNs());
    const TraceOutcome outcome = recorder.stop("");
    EXPECT_FALSE(outcome.ok);
    EXPECT_EQ(outcome.problem, std::strerror(ENOSPC));
    EXPECT_EQ(outcome.lines, 0);
    EXPECT_EQ(outcome.reports, 0);
    EXPECT_EQ(recorder.summary().reportCount(), 1);  // the summary still sees the session
}

TEST(TraceRecorderConcurrencyTest, WriterFallingBehindLeavesACompletePrefix) {
    TraceFile trace;
    TraceRecorder recorder(steadyClockNs, 16);
    recorder.start(trace.openForWriting(), "# corvelle-probe test, started now, device: Test");
    // Far faster than a writer that wakes every 2 ms can drain 16 events.
    for (int i = 0; i < 1'000'000 && !recorder.failed(); ++i) recorder.addReport(steadyClockNs());
    ASSERT_TRUE(recorder.failed());
    const TraceOutcome outcome = recorder.stop("# background reports: 0 of 0");
    EXPECT_FALSE(outcome.ok);
    EXPECT_NE(outcome.problem.find("fell behind"), std::string::npos) << outcome.problem;

    std::FILE* file = trace.openForReading();
    ASSERT_NE(file, nullptr);
    const Replayed r = replay(file);
    std::fclose(file);
    EXPECT_TRUE(r.allValid);
    EXPECT_EQ(r.lines, outcome.lines);  // no closing note after a cut
    EXPECT_EQ(r.summary.reportCount(), outcome.reports);
    EXPECT_GE(outcome.reports, 1);
}
