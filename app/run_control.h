#pragma once

#include <future>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/background_notice.h"
#include "app/background_watch.h"
#include "app/frame_cadence.h"
#include "app/input_access.h"
#include "app/measurement.h"
#include "app/motion_notice.h"
#include "app/notice.h"
#include "app/notice_texts.h"
#include "app/session_files_win.h"
#include "app/session_save.h"
#include "input/mouse_device.h"
#include "ui/dashboard.h"
#include "ui/dashboard_state.h"

// Main-thread application logic between the engine, the input monitor and the dashboard. Its
// state is one RunControl, made by beginRunControl at start-up and owned by main; the functions
// below act on it, the keys and the frame loop alike.

// What a save came to, as its thread hands it to the frame.
struct SaveResult {
    SaveOutcome outcome;
    SaveNoticeFacts facts;
};

struct RunControl {
    RunControl(RateAnalyzer& engine, Measurement::Settings settings) : measurement(engine, std::move(settings)) {}

    RunState runState = Idle;
    InputAccess accessStatus = InputAccess::NotRequired;
    FrameCadence cadence;
    FrameCost frameCost;
    std::vector<MouseDevice> devices;  // the monitor's list, copied at most every 0.5 s
    BackgroundWatch backgroundWatch;
    BackgroundNoticeState backgroundNotice;
    MotionNoticeState motionNotice;
    DashboardState dashboard;  // the target and the held rate, kept from frame to frame

    // The engine's report, the running test's session and which reports Windows throttled.
    Measurement measurement;
    SpillLock spillLock;  // held while the recording's files exist

    // A save runs on a thread of its own; its outcome is shown for a while in the notice panel.
    std::future<SaveResult> saveJob;
    Notice shownSaveNotice;
    double saveNoticeUntil = -1.0;
    std::string savedFolder;  // what the notice's link opens

    // The running session's recording stopped (the spill failed): its notice, made once per stop.
    std::optional<int64_t> recordingStopAtNs;
    Notice recordingStopNotice;
};

// Start-up: queries the input-access status, starts the frame-rate log timer at `guiTime` and the
// session's recording.
std::unique_ptr<RunControl> beginRunControl(double guiTime);
// Shutdown, after the monitor has stopped: waits for a save in progress and ends the session's
// recording, removing its temporary files.
void endRunControl(RunControl& control);

// Moves the callback that hands each delivered report to the measurement into the monitor.
void installReportCallback(RunControl& control);

void startRun(RunControl& control);  // S key, start/continue button
void pauseRun(RunControl& control);  // P key, pause button
void resetRun(RunControl& control);  // R key, reset button

// Ctrl+S, the "保存会话" link: saves the session into Documents\Corvelle on a thread of its own;
// the notice panel tells how it went. Ignored while a save is still running.
void saveSession(RunControl& control);

// Once per drawn frame, between ImGui::NewFrame and ImGui::Render: snapshot, view, dashboard,
// actions, engine update.
void runFrameLogic(RunControl& control);
