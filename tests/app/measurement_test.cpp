#include "app/measurement.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include "session/trace_format.h"
#include "session/session_summary.h"

namespace {

void failOnMissingSegment(const MissingSegment& segment) {
    ADD_FAILURE() << "missing: " << segment.path;
}

// The steady clock of the tests: the engine, a reset's moment and the motion's last second.
std::atomic<int64_t> testNowNs{0};

int64_t testClock() {
    return testNowNs.load(std::memory_order_relaxed);
}

constexpr int64_t kStartNs = 10'000'000'000;
constexpr int64_t kMs = 1'000'000;
constexpr uint32_t kWindows11 = 22631;

Measurement::Settings settings(const char* name) {
    Measurement::Settings s;
    s.spill.pathPrefix = testing::TempDir() + "measurement-" + std::to_string(getpid()) + "-" + name + "-";
    s.windowsBuild = kWindows11;
    s.clock = testClock;
    s.ringReports = 1 << 16;
    return s;
}

BackgroundThrottle throttleOn() {
    BackgroundThrottle t;
    t.enabled = 1u;
    t.durationMs = 8u;
    return t;
}

BackgroundThrottle throttleOff() {
    BackgroundThrottle t;
    t.enabled = 0u;
    return t;
}

// A measurement with its writer running, as the program has it from start-up.
struct Rig {
    RateAnalyzer engine{testClock};
    Measurement measurement;

    explicit Rig(const char* name) : measurement(engine, settings(name)) {
        testNowNs = kStartNs;
        measurement.start();
        measurement.reset({});
    }

    // The report path, the clock following the reports.
    void report(int64_t timeNs, ReportMotion motion = {}, bool background = false) {
        testNowNs = timeNs;
        measurement.onReport(timeNs, motion, background);
    }

    // A frame after the writer has taken every report so far (a cut waits for its drain).
    MeasurementFrame frame(RunState state = Running, float pickedHz = 0.0f) {
        EXPECT_TRUE(measurement.cut().has_value());
        MeasurementFrameInput input;
        input.now = static_cast<double>(testNowNs.load() - kStartNs) / 1e9;
        input.runState = state;
        input.targetChosen = pickedHz > 0.0f;
        input.pickedTargetHz = pickedHz;
        const MeasurementFrame frame = measurement.frame(input);
        measurement.update();
        return frame;
    }

    std::vector<RecordedReport> recorded() {
        std::vector<RecordedReport> reports;
        const std::optional<SessionCut> cut = measurement.cut();
        EXPECT_TRUE(cut.has_value());
        if (cut) {
            EXPECT_EQ(readSpillCut(
                          cut->spill, [&](const RecordedReport& r) { reports.push_back(r); }, failOnMissingSegment),
                      "");
        }
        return reports;
    }
};

// Runs the save's parts in order, each into its own text.
std::vector<std::string> savedFiles(const SessionCut& cut, const SessionExportContext& context) {
    std::vector<std::string> files;
    for (const SavePart& part : sessionSaveParts(cut, context)) {
        std::string text;
        EXPECT_EQ(part.content([&](const char* data, std::size_t size) -> std::string {
            text.append(data, size);
            return {};
        }),
                  "");
        files.push_back(text);
    }
    return files;
}

// A whole-number field of the saved summary; -1 when absent.
int64_t jsonCount(const std::string& json, const std::string& key) {
    const std::size_t at = json.find("\"" + key + "\":");
    if (at == std::string::npos) return -1;
    return std::stoll(json.substr(at + key.size() + 3));
}

TEST(Measurement, EachReportReachesTheEngineAndTheSessionOnceWithItsFlags) {
    Rig run("once");
    run.measurement.setThrottle(throttleOn());
    for (int i = 0; i < 1000; ++i) {
        run.report(kStartNs + (i + 1) * kMs, ReportMotion{i % 3 - 1, 1, true}, i % 4 == 0);
    }
    run.frame();  // the engine's update
    const MeasurementFrame frame = run.frame();
    EXPECT_NEAR(frame.stats.currentHz, 1000.0f, 5.0f);
    EXPECT_EQ(frame.live.reports, 1000);
    EXPECT_TRUE(frame.live.judged);
    const std::vector<RecordedReport> reports = run.recorded();
    ASSERT_EQ(reports.size(), 1000u);
    for (int i = 0; i < 1000; ++i) {
        const RecordedReport& r = reports[static_cast<std::size_t>(i)];
        EXPECT_EQ(r.timeNs, kStartNs + (i + 1) * kMs) << i;
        EXPECT_EQ(r.motion.dx, i % 3 - 1) << i;
        EXPECT_EQ(r.background, i % 4 == 0) << i;
        // Windows 11 with the throttle on: the background reports, and only they.
        EXPECT_EQ(r.throttled, i % 4 == 0) << i;
    }
}

// Which reports Windows throttled is decided as each comes, from the values the frame set last.
TEST(Measurement, ThrottledIsDecidedAsEachReportComes) {
    struct Step {
        const char* name;
        uint32_t build;
        BackgroundThrottle throttle;
        bool background;
        bool throttled;
    };
    BackgroundThrottle forced = throttleOn();
    forced.forced = 1u;
    const Step steps[] = {
        {"no values read yet", kWindows11, {}, true, false},
        {"on, background", kWindows11, throttleOn(), true, true},
        {"on, foreground", kWindows11, throttleOn(), false, false},
        {"switched off", kWindows11, throttleOff(), true, false},
        {"forced, foreground", kWindows11, forced, false, true},
        {"on again, background", kWindows11, throttleOn(), true, true},
        {"Windows 10", 19045, throttleOn(), true, false},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        Measurement::Settings s = settings("decided");
        s.windowsBuild = step.build;
        testNowNs = kStartNs;
        RateAnalyzer engine(testClock);
        Measurement measurement(engine, s);
        measurement.start();
        measurement.reset({});
        if (step.throttle.anyPresent()) measurement.setThrottle(step.throttle);
        measurement.onReport(kStartNs + kMs, ReportMotion{}, step.background);
        std::vector<RecordedReport> reports;
        const std::optional<SessionCut> cut = measurement.cut();
        ASSERT_TRUE(cut.has_value());
        readSpillCut(
            cut->spill, [&](const RecordedReport& r) { reports.push_back(r); }, failOnMissingSegment);
        ASSERT_EQ(reports.size(), 1u);
        EXPECT_EQ(reports[0].throttled, step.throttled);
        EXPECT_EQ(measurement.throttle().enabled, step.throttle.enabled);
    }
}

TEST(Measurement, AResetStartsTheEngineTheSessionAndTheDeliveredCountsAgain) {
    Rig run("reset");
    for (int i = 1; i <= 500; ++i) run.report(kStartNs + i * kMs);
    run.frame();
    EXPECT_EQ(run.frame().live.reports, 500);
    EXPECT_EQ(run.measurement.exportContext({700, 100}).deliveredReports, 700);

    run.measurement.reset({700, 100});
    EXPECT_EQ(run.engine.snapshot().averageHz, 0.0f);
    for (int i = 501; i <= 600; ++i) run.report(kStartNs + i * kMs);
    EXPECT_EQ(run.frame().live.reports, 100);
    EXPECT_EQ(run.recorded().size(), 100u);
    const SessionExportContext context = run.measurement.exportContext({900, 150});
    EXPECT_EQ(context.deliveredReports, 200);
    EXPECT_EQ(context.backgroundReports, 50);
    EXPECT_EQ(context.windowsBuild, kWindows11);
}

// The motion-limited rule's input: the last second's counts the writer publishes, held against the
// picked target, only while the test runs; a restart (delivery switched) starts them again.
TEST(Measurement, TheMotionLimitedRuleReadsTheWritersLastSecond) {
    Rig run("limited");
    // A slow hand: 500 reports a second of one count each, against a mouse set to 1000 Hz.
    for (int i = 1; i <= 1000; ++i) run.report(kStartNs + i * 2 * kMs, ReportMotion{1, 0, true});
    run.frame(Running, 1000.0f);
    const MeasurementFrame slow = run.frame(Running, 1000.0f);
    // The last second in slots of 20 ms: the oldest one in part.
    EXPECT_GE(slow.live.motionLastSecond.reports, 500 - MotionLimit::kSlotNs / (2 * kMs));
    EXPECT_EQ(slow.live.motionLastSecond.oneCount, slow.live.motionLastSecond.reports);
    EXPECT_NEAR(slow.stats.currentHz, 500.0f, 5.0f);
    EXPECT_TRUE(slow.motionLimited);
    EXPECT_FALSE(run.frame(Paused, 1000.0f).motionLimited) << "a paused test is not judged";
    EXPECT_FALSE(run.frame(Running, 500.0f).motionLimited) << "at the picked target";

    // A fast hand at the same rate: the mouse's own rate, not the hand's.
    for (int i = 1001; i <= 2000; ++i) run.report(kStartNs + i * 2 * kMs, ReportMotion{7, -3, true});
    const MeasurementFrame fast = run.frame(Running, 1000.0f);
    EXPECT_EQ(fast.live.motionLastSecond.oneCount, 0);
    EXPECT_FALSE(fast.motionLimited);

    run.measurement.deliverySwitched();
    EXPECT_EQ(run.frame(Running, 1000.0f).live.motionLastSecond.reports, 0);
}

// A dropout: a gap of 80 ms between two fast reports, told to one frame only; none across a pause.
TEST(Measurement, ADropoutIsToldToTheNextFrameOnce) {
    Rig run("dropout");
    const ReportMotion fast{9, 4, true};
    int64_t t = kStartNs;
    for (int i = 0; i < 200; ++i) run.report(t += kMs, fast);
    EXPECT_EQ(run.frame().dropoutNs, 0);
    run.report(t += 80 * kMs, fast);
    for (int i = 0; i < 200; ++i) run.report(t += kMs, fast);
    EXPECT_EQ(run.frame().dropoutNs, 80 * kMs);
    EXPECT_EQ(run.frame().dropoutNs, 0);

    // Paused for 300 ms and continued: the gap is the pause's.
    run.measurement.deliverySwitched();
    testNowNs = t + 300 * kMs;
    run.measurement.deliverySwitched();
    t += 300 * kMs;
    for (int i = 0; i < 200; ++i) run.report(t += kMs, fast);
    EXPECT_EQ(run.frame().dropoutNs, 0);
}

// The live row and the saved summary judge the same reports as throttled, though the user switched
// the throttle off in the middle of the test: each report carries what was decided as it came.
TEST(Measurement, TheLiveRowAndTheSavedSummaryAgreeWhenTheThrottleChangesMidTest) {
    Rig run("throttle-change");
    run.measurement.setThrottle(throttleOn());
    const ReportMotion fast{30, -20, true};  // a fast hand: an empty beat is no slow one
    int64_t throttled = 0;
    int64_t delivered = 0;
    int64_t background = 0;
    for (int i = 1; i <= 6000; ++i) {
        if (i == 3000) run.measurement.setThrottle(throttleOff());
        // In the background for a second before the switch, where Windows lets one report in eight
        // through, and for a second after it, where every report comes.
        const bool inBackground = (i > 1000 && i <= 2000) || (i > 4000 && i <= 5000);
        if (inBackground && i <= 2000 && i % 8 != 0) continue;
        throttled += inBackground && i <= 2000 ? 1 : 0;
        background += inBackground ? 1 : 0;
        ++delivered;
        run.report(kStartNs + i * kMs, fast, inBackground);
    }
    // The hand rests: the live counts settle the session's last reports.
    MeasurementFrame frame = run.frame();
    const std::optional<SessionCut> cut = run.measurement.cut();
    ASSERT_TRUE(cut.has_value());
    const std::vector<std::string> files = savedFiles(*cut, run.measurement.exportContext({delivered, background}));
    ASSERT_EQ(files.size(), 3u);
    const std::string& json = files[1];
    EXPECT_EQ(jsonCount(json, "throttledReports"), throttled) << json;
    EXPECT_EQ(jsonCount(json, "missedReports"), 0) << json;
    const auto settled = std::chrono::steady_clock::now() + SessionRecorder::kQuietTime * 3;
    while (std::chrono::steady_clock::now() < settled &&
           (frame.live.missedReports != jsonCount(json, "missedReports") ||
            frame.live.lateReports != jsonCount(json, "lateReports"))) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        frame = run.frame();
    }
    EXPECT_EQ(frame.live.reports, jsonCount(json, "reports"));
    EXPECT_EQ(frame.live.missedReports, jsonCount(json, "missedReports"));
    EXPECT_EQ(frame.live.lateReports, jsonCount(json, "lateReports"));

    // The saved trace replays to the saved summary.
    SessionSummary replayed;
    SessionContext notes;
    bool allValid = true;
    readTrace(files[0].data(), files[0].size(), notes, [&](const TraceEntry& entry) {
        const TraceLine& parsed = entry.line;
        allValid = allValid && parsed.command != TraceCommand::Invalid;
        if (parsed.command == TraceCommand::Report) {
            replayed.addReport(parsed.value, parsed.motion,
                               sessionReportThrottled(notes, parsed.background, parsed.throttled));
        }
        return true;
    });
    ASSERT_TRUE(allValid);
    EXPECT_EQ(replayed.figures().throttledReports, throttled);
    EXPECT_EQ(replayed.figures().missedReports, jsonCount(json, "missedReports"));
    EXPECT_EQ(replayed.figures().lateReports, jsonCount(json, "lateReports"));
}

// The input worker reports while the frame runs, switches the throttle and reads the writer's
// snapshot: every report reaches the session once, in order, flagged as the values stood.
TEST(MeasurementConcurrency, ReportsOfTheInputThreadWhileTheFrameRuns) {
    Rig run("concurrent");
    constexpr int kReports = 40000;
    std::atomic<bool> done{false};
    std::thread input([&] {
        for (int i = 1; i <= kReports; ++i) {
            const int64_t t = kStartNs + int64_t{i} * 125'000;
            testNowNs.store(t, std::memory_order_relaxed);
            run.measurement.onReport(t, ReportMotion{i % 5 - 2, 1, true}, i % 3 == 0);
            if (i % 5000 == 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        done = true;
    });
    int frames = 0;
    while (!done.load()) {
        run.measurement.setThrottle(frames % 2 == 0 ? throttleOn() : throttleOff());
        MeasurementFrameInput in;
        in.now = frames * 0.016;
        in.runState = Running;
        const MeasurementFrame frame = run.measurement.frame(in);
        EXPECT_LE(frame.live.reports, kReports);
        run.measurement.update();
        ++frames;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    input.join();
    const std::vector<RecordedReport> reports = run.recorded();
    ASSERT_EQ(reports.size(), static_cast<std::size_t>(kReports));
    for (int i = 1; i <= kReports; ++i) {
        const RecordedReport& r = reports[static_cast<std::size_t>(i - 1)];
        ASSERT_EQ(r.timeNs, kStartNs + int64_t{i} * 125'000);
        EXPECT_EQ(r.background, i % 3 == 0);
        EXPECT_TRUE(!r.throttled || r.background) << "the throttle is never forced here";
    }
    MeasurementFrameInput in;
    EXPECT_EQ(run.measurement.frame(in).live.reports, kReports);
    run.measurement.stop();
    EXPECT_FALSE(run.measurement.cut().has_value());
}

}  // namespace
