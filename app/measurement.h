#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "app/session_export.h"
#include "app/session_recorder.h"
#include "engine/rate_analyzer.h"
#include "engine/report_motion.h"
#include "input/background_throttle.h"
#include "input/delivery_counts.h"
#include "session/motion_limit.h"
#include "ui/dashboard.h"

// What the dashboard measures of the running test, between the report path and the frame: the
// engine's report, the session's recording (its writer thread spills each report and feeds the
// live verdict and the motion's rules), which reports Windows throttled, and the reset. The
// report path calls onReport; the main thread calls everything else, once a frame through frame()
// and update(). No Win32 call: what the frame knows of the monitor comes in as arguments.

// What the frame tells the measurement.
struct MeasurementFrameInput {
    double now = 0.0;  // GUI time, seconds
    RunState runState = Idle;
    // The target the user picked, which the reading is held against (else the held one).
    bool targetChosen = false;
    float pickedTargetHz = 0.0f;
};

// What the view needs of the measurement this frame.
struct MeasurementFrame {
    RateSnapshot stats;          // taken before this frame's update: what the previous frame computed
    SessionLive live;            // the session writer's newest snapshot
    bool motionLimited = false;  // the hand holds the reading down (only while running)
    int64_t dropoutNs = 0;       // a dropout the writer found since the previous frame; 0: none
};

class Measurement {
public:
    struct Settings {
        SpillSettings spill;
        uint32_t windowsBuild = 0;  // read once at start-up; 0: unknown
        // The steady clock the reports are stamped by: a reset's moment and the motion's last second.
        ClockFn clock = steadyClockNs;
        std::size_t ringReports = SessionRecorder::kDefaultRingReports;
    };

    // The engine is the process-wide one in the program, the test's own in the tests.
    Measurement(RateAnalyzer& engine, Settings settings);
    Measurement(const Measurement&) = delete;
    Measurement& operator=(const Measurement&) = delete;

    void start();  // the session's writer thread
    void stop();   // joins it and removes the session's files; nothing is recorded after

    // The report path (the input worker, one thread at a time): the engine takes the time point,
    // the session's ring the report with its flags; whether Windows throttled it is decided here,
    // once, from the values the frame last set.
    void onReport(int64_t timePointNs, ReportMotion motion, bool background);

    // Main thread. A reset or a new test: the engine and the session start again (the motion's
    // rules with them); `delivered`, the monitor's totals now, starts the session's counts.
    void reset(const DeliveryCounts& delivered);
    // Delivery switched on or off: the motion's rules start again.
    void deliverySwitched();
    // Windows' throttling values as the monitor read them last (at each device-list refresh); a
    // change is logged.
    void setThrottle(const BackgroundThrottle& throttle);
    // Once a frame, before the dashboard draws; writes the "motion:" and "dropout:" log lines.
    MeasurementFrame frame(const MeasurementFrameInput& input);
    // Once a frame, after the actions: the engine's update.
    void update();

    const BackgroundThrottle& throttle() const { return throttleValues; }
    uint32_t windowsBuild() const { return build; }
    // What a save writes about the session beside its reports (main thread); `delivered`, the
    // monitor's totals now. The version, the device and the clocks' anchor are the caller's.
    SessionExportContext exportContext(const DeliveryCounts& delivered) const;
    // Any thread but the writer (a save): the session as recorded so far. Empty once stopped.
    std::optional<SessionCut> cut() { return recorder.cut(); }

private:
    RateAnalyzer& engine;
    const ClockFn clock;
    const uint32_t build;

    // Read by the report path, written by the frame: whether Windows throttles reports delivered
    // in the background, and with the throttle forced in the foreground too.
    static constexpr std::size_t kCacheLine = 64;
    alignas(kCacheLine) std::atomic<bool> throttlesBackground{false};
    std::atomic<bool> throttlesForeground{false};

    alignas(kCacheLine) SessionRecorder recorder;

    // Main thread only.
    BackgroundThrottle throttleValues;
    std::string throttleLogged;  // the values as last logged (JSON); empty before the first
    DeliveryCounts sessionDeliveryStart;
    HeldTarget heldTarget;  // the highest standard rate the reading held in this test
    bool motionLimitLogged = false;
    uint64_t dropoutsSeen = 0;
};
