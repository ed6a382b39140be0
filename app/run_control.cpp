/*
 * Joins the measurement, the input monitor and the dashboard on the main thread. Each frame takes
 * a measurement snapshot, gathers the notices, draws the view, applies the requests the drawing
 * returned and then updates the measurement. Keys and buttons go through the same step functions,
 * which act through the callbacks built by runEffects. Reports go from the monitor straight to the
 * measurement, while a save reads the measurement on a thread of its own and hands its result back
 * through a future that a later frame collects.
 */
#include "app/run_control.h"

#include <windows.h>
#include <shellapi.h>

#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "imgui.h"

#include "app/process_objects.h"
#include "app/run_state_machine.h"
#include "app/session_export.h"
#include "app/session_files_win.h"
#include "corvelle_version.h"
#include "diag/debug_log.h"
#include "input/windows_build.h"
#include "ui/dashboard.h"
#include "ui/target_rate.h"

namespace {

// This thread's processor time, user and kernel, in seconds (0 if it cannot be read).
double threadCpuSeconds() {
    FILETIME created, exited, kernel, user;
    // The times belong to the calling thread, so two readings can be compared only when taken on
    // the same one; beginRunControl and runFrameLogic both run on the main thread.
    if (!GetThreadTimes(GetCurrentThread(), &created, &exited, &kernel, &user)) return 0.0;
    const auto ticks = [](const FILETIME& time) {
        // FILETIME splits a 64-bit count into halves; the high half is widened before the shift,
        // so high 1 and low 0 give 4294967296 ticks, about 429.5 s.
        return (static_cast<uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
    };
    return static_cast<double>(ticks(kernel) + ticks(user)) / 1e7;  // 100 ns units
}

// Counted from the frame that collects the outcome, so a long save does not use up the time its
// result is shown.
constexpr double kSaveNoticeSeconds = 20.0;

// The measurement, the monitor and the shell, as run operations act on them.
RunEffects runEffects(RunControl& control) {
    // The callbacks hold a reference to control, so the effects must not outlive it; callers build
    // them afresh for each use.
    RunEffects effects;
    // A reset or a new test: the engine, the session and the background readings start again.
    effects.resetEngine = [&control] {
        control.measurement.reset(inputMonitor.deliveryCounts());
        clearBackgroundFigures(control.backgroundNotice);
    };
    effects.setDelivery = [&control](bool on) {
        inputMonitor.setRunning(on);
        control.measurement.deliverySwitched();
    };
    effects.selectDevice = [](int32_t index) { inputMonitor.selectDevice(index); };
    effects.openUrl = [](const char* url) { ShellExecuteA(nullptr, "open", url, nullptr, nullptr, SW_SHOWNORMAL); };
    return effects;
}

void logBackgroundChange(const RunControl& control, const BackgroundStep& step, bool noticeShown) {
    if (!step.share) {
        debugLog("background: off (no test running)");
        return;
    }
    debugLog("background: %s, %.0f%% of %lld reports in the last second (build %u, notice %s)",
             control.backgroundWatch.inBackground ? "on" : "off", *step.share * 100.0,
             static_cast<long long>(step.reports), control.measurement.windowsBuild(),
             noticeShown ? "shown" : "not shown");
}

// The figures the dashboard shows, for reading a measurement back from the log, and the reports
// delivered since the program started, to tell reports that came late from reports that never came.
void logFigures(const RateSnapshot& stats, int64_t deliveredReports, const SessionLive& session) {
    debugLog(
        "figures: currentHz=%.1f averageHz=%.1f medianIntervalUs=%.1f baseRateHz=%.1f jitterUs=%.1f "
        "abnormalCount=%d deliveredReports=%lld missedReports=%lld lateReports=%lld",
        stats.currentHz, stats.averageHz, stats.medianIntervalUs, stats.baseRateHz, stats.jitterUs,
        static_cast<int>(stats.abnormalCount), static_cast<long long>(deliveredReports),
        static_cast<long long>(session.missedReports), static_cast<long long>(session.lateReports));
}

// The local time of a Unix time in milliseconds (the time now if the system cannot convert it).
SaveTime localTimeOf(int64_t unixMs) {
    constexpr int64_t kUnixEpochTicks = 116444736000000000;  // 1970-01-01 in 100 ns since 1601
    // Milliseconds become 100 ns ticks by a factor of 10,000 and move to the 1601 epoch that
    // FILETIME counts from; the halves are then split for the call.
    const uint64_t ticks = static_cast<uint64_t>(unixMs * 10000 + kUnixEpochTicks);
    FILETIME utcFile;
    utcFile.dwLowDateTime = static_cast<DWORD>(ticks);
    utcFile.dwHighDateTime = static_cast<DWORD>(ticks >> 32);
    SYSTEMTIME utc, local;
    if (!FileTimeToSystemTime(&utcFile, &utc)) {
        debugLog("FileTimeToSystemTime failed: 0x%08lX", GetLastError());
        return localSaveTime();
    }
    if (!SystemTimeToTzSpecificLocalTime(nullptr, &utc, &local)) {
        debugLog("SystemTimeToTzSpecificLocalTime failed: 0x%08lX", GetLastError());
        return localSaveTime();
    }
    return {local.wYear, local.wMonth, local.wDay, local.wHour, local.wMinute, local.wSecond};
}

// A recording's stop as the notices tell it, its moment dated by one moment on both clocks (to
// the millisecond below, as the saved JSON dates it).
RecordingStopText stopText(int64_t atNs, const std::string& reason, int64_t wallAnchorMs, int64_t steadyAnchorNs) {
    const int64_t sinceAnchorNs = atNs - steadyAnchorNs;
    int64_t sinceAnchorMs = sinceAnchorNs / 1'000'000;
    // Division truncates toward zero, so a negative remainder takes one more off: a stop 1,500,000
    // ns before the anchor gives -1, then -2 ms.
    if (sinceAnchorNs % 1'000'000 < 0) --sinceAnchorMs;
    return {clockText(localTimeOf(wallAnchorMs + sinceAnchorMs)), reason};
}

// The save thread: Documents\Corvelle, the session as it stands, the three files.
SaveResult saveOnItsThread(Measurement& measurement, const SessionExportContext& context) {
    SaveResult result;
    // References into result, so each early return carries what has been filled in so far.
    SaveOutcome& outcome = result.outcome;
    SaveNoticeFacts& facts = result.facts;
    // An empty reason means the folder was found. This comes before the cut, so a save with no
    // place to go ends without touching the measurement.
    outcome.reason = findSessionFolder(outcome.folder);
    if (!outcome.reason.empty()) {
        facts.stage = SaveStage::Failed;
        facts.reason = outcome.reason;
        return result;
    }
    const std::optional<SessionCut> cut = measurement.cut();
    if (!cut) {
        facts.stage = SaveStage::NotRecording;
        return result;
    }
    // Filled before the report count is checked, so a session with nothing to save still carries
    // the stop in its facts.
    if (!cut->problem.empty()) {
        facts.stop = stopText(cut->stoppedAtNs, cut->problem, context.wallAnchorMs, context.steadyAnchorNs);
    }
    if (cut->spill.reports == 0) {
        facts.stage = SaveStage::NothingToSave;
        return result;
    }
    outcome = saveSessionFiles(windowsSaveFileOps(), outcome.folder, sessionFileStem(localSaveTime()),
                               sessionSaveParts(*cut, context));
    facts.stage = outcome.ok ? SaveStage::Saved : SaveStage::Failed;
    facts.folder = outcome.folder;
    facts.reason = outcome.reason;
    return result;
}

void showSaveOutcome(RunControl& control, const SaveResult& result, double now) {
    control.shownSaveNotice = saveNotice(result.facts);
    // A save that fails leaves savedFolder as it was, so the notice's link can still open the
    // folder of an earlier save.
    if (result.facts.stage == SaveStage::Saved) {
        control.savedFolder = result.outcome.folder;
        const std::vector<std::string>& files = result.outcome.files;
        if (result.facts.stop) {
            debugLog("session saved: %s (the recording stopped at %s: %s)", files.empty() ? "" : files.front().c_str(),
                     result.facts.stop->clock.c_str(), result.facts.stop->reason.c_str());
        } else {
            debugLog("session saved: %s", files.empty() ? "" : files.front().c_str());
        }
    } else {
        debugLog("session not saved: %s", control.shownSaveNotice.detail.c_str());
    }
    control.saveNoticeUntil = now + kSaveNoticeSeconds;
}

// The save's notice for this frame; null when there is none.
const Notice* currentSaveNotice(RunControl& control, double now) {
    // The future stays valid from the start of a save until get() takes the result, which empties
    // it and lets saveSession start another. Polling with a zero wait keeps the frame from
    // blocking.
    if (control.saveJob.valid()) {
        if (control.saveJob.wait_for(std::chrono::seconds(0)) != std::future_status::ready) {
            // The text while saving depends on no particular save, so one copy is built and lives
            // on, and the returned pointer stays good.
            static const Notice saving = saveNotice(SaveNoticeFacts());
            return &saving;
        }
        showSaveOutcome(control, control.saveJob.get(), now);
    }
    return now < control.saveNoticeUntil ? &control.shownSaveNotice : nullptr;
}

// The notice of the running session's stopped recording; empty while it records. Logged once a
// stop.
const Notice& currentRecordingStopNotice(RunControl& control, const std::optional<RecordingStop>& stop) {
    if (!stop) {
        // Forgetting the moment lets a later session's stop be noticed and logged anew.
        control.recordingStopAtNs.reset();
        control.recordingStopNotice = Notice();
    } else if (control.recordingStopAtNs != stop->atNs) {
        // The moment identifies the stop: an unset value differs from it too, so the first frame
        // after a stop builds the notice and later frames reuse it.
        control.recordingStopAtNs = stop->atNs;
        // Both clocks are read now to tie the stop's steady time to a wall time; a stop 3 s ago is
        // dated 3 s before the present.
        const RecordingStopText text = stopText(stop->atNs, stop->reason, unixTimeMs(), steadyClockNs());
        control.recordingStopNotice = recordingStoppedNotice(text);
        debugLog("recording stopped at %s: %s", text.clock.c_str(), text.reason.c_str());
    }
    return control.recordingStopNotice;
}

}  // namespace

std::unique_ptr<RunControl> beginRunControl(double guiTime) {
    // Others' leftovers first, then this process's lock, before its first segment.
    removeStaleSpillFiles(tempFilePath(""));
    SpillLock spillLock = holdSpillLock(tempFilePath(""));
    if (!spillLock.problem.empty()) debugLog("recording unlocked: %s", spillLock.problem.c_str());
    Measurement::Settings settings;
    settings.spill.pathPrefix = spillPathPrefix(tempFilePath(""), GetCurrentProcessId());
    settings.windowsBuild = readWindowsBuild();
    // On the heap so that its address holds: the report callback and the save thread keep
    // references to the measurement inside it.
    auto control = std::make_unique<RunControl>(rateAnalyzer, std::move(settings));
    control->spillLock = spillLock;
    control->accessStatus = queryInputAccess();
    control->cadence.lastFpsLog = guiTime;
    control->frameCost.cpuSecondsAtLine = threadCpuSeconds();  // start-up's font loading is left out
    control->measurement.start();
    return control;
}

void endRunControl(RunControl& control) {
    // The save reads the measurement and the recording's segments, so it must finish before stop()
    // ends them; the lock is released last, once the files it covers are gone.
    if (control.saveJob.valid()) control.saveJob.wait();  // a save in progress finishes its files
    control.measurement.stop();                           // the session's temporary files go with it
    releaseSpillLock(control.spillLock);
}

void saveSession(RunControl& control) {
    // Also true for a finished save whose outcome no frame has collected yet.
    if (control.saveJob.valid()) return;  // one save at a time
    SessionExportContext context = control.measurement.exportContext(inputMonitor.deliveryCounts());
    context.version = CORVELLE_VERSION_TEXT;
    const int32_t selected = inputMonitor.selectedIndex();
    const std::vector<MouseDevice>& devices = control.devices;
    // The list is a copy refreshed now and then, so the monitor's index may be negative or past
    // its end; the save then names no device.
    if (selected >= 0 && static_cast<std::size_t>(selected) < devices.size()) {
        context.hasDevice = true;
        context.device = displayLabel(devices[static_cast<std::size_t>(selected)]);
        context.link = devices[static_cast<std::size_t>(selected)].link;
    }
    context.wallAnchorMs = unixTimeMs();
    context.steadyAnchorNs = steadyClockNs();
    // The context is copied into the task but the measurement is passed by reference, so control
    // must stay alive until the save ends, which endRunControl waits for.
    control.saveJob = std::async(std::launch::async, saveOnItsThread, std::ref(control.measurement), context);
}

void installReportCallback(RunControl& control) {
    Measurement& measurement = control.measurement;
    // Called on the monitor's worker, so the measurement must outlive delivery: the monitor is
    // stopped before endRunControl.
    inputMonitor.setCallback([&measurement](int64_t timePointNs, ReportMotion motion, bool background) {
        measurement.onReport(timePointNs, motion, background);
    });
}

void startRun(RunControl& control) {
    applyRunStep(startStep(control.runState), control.runState, runEffects(control));
}

void pauseRun(RunControl& control) {
    applyRunStep(pauseStep(control.runState), control.runState, runEffects(control));
}

void resetRun(RunControl& control) {
    applyRunStep(resetStep(control.runState), control.runState, runEffects(control));
}

void runFrameLogic(RunControl& control) {
    ++control.frameCost.frames;
    const double now = ImGui::GetTime();

    MeasurementFrameInput input;
    input.now = now;
    input.runState = control.runState;
    input.targetChosen = control.dashboard.targetChosen;
    input.pickedTargetHz = targetRateHz(control.dashboard.targetIndex);
    MeasurementFrame measured = control.measurement.frame(input);

    DashboardView view;
    // Taken before this frame's update: the view shows what the previous frame computed.
    view.stats = std::move(measured.stats);
    view.runState = control.runState;

    const CadenceStep step = advanceCadence(control.cadence, now);
    if (step.refreshDevices) {
        control.devices = inputMonitor.devices();
        control.measurement.setThrottle(inputMonitor.backgroundThrottle());
        if (step.logFrameRate) {
            control.accessStatus = queryInputAccess();
            debugLog("fps=%.1f", ImGui::GetIO().Framerate);
            const FrameCostLine cost = takeFrameCost(control.frameCost, threadCpuSeconds());
            debugLog("frameCpu=%.2fms frames=%llu", cost.cpuMsPerFrame, static_cast<unsigned long long>(cost.frames));
            if (control.runState != Idle) {
                logFigures(view.stats, inputMonitor.deliveryCounts().delivered, measured.live);
            }
        }
    }
    view.devices = control.devices;
    view.selectedDevice = inputMonitor.selectedIndex();

    const MonitorError error = inputMonitor.lastError();
    const BackgroundStep background =
        watchBackground(control.backgroundWatch, now, control.runState == Running, inputMonitor.deliveryCounts());
    const BackgroundThrottle& throttle = control.measurement.throttle();
    // All three must hold: the watch finds the test in the background, this Windows build
    // coalesces such input, and the throttle is active.
    const bool coalesced = control.backgroundWatch.inBackground &&
                           coalescesBackgroundInput(control.measurement.windowsBuild()) && throttleActive(throttle);
    if (background.changed) {
        logBackgroundChange(control, background, coalesced);
    }
    const BackgroundNoticeKind backgroundKind = stepBackgroundNotice(control.backgroundNotice, now, coalesced);
    const LinkNotice link = pickedTargetLinkNotice(view.devices, view.selectedDevice, control.dashboard.targetChosen,
                                                   targetRateHz(control.dashboard.targetIndex));
    const MotionNotices motion =
        stepMotionNotices(control.motionNotice, now, measured.motionLimited, measured.dropoutNs);
    // The save and recording helpers run here once per frame, which is also what collects a
    // finished save and logs a new stop.
    Notice notice =
        buildNotice(control.accessStatus, error, backgroundKind, currentSaveNotice(control, now), throttle, link,
                    motion.dropout, motion.limited, currentRecordingStopNotice(control, measured.live.stop));
    // The strings are moved out of this frame's own Notice, so the notices kept in control stay
    // whole.
    view.noticeKind = notice.kind;
    view.noticeTitle = std::move(notice.title);
    view.noticeDetail = std::move(notice.detail);
    view.noticeLink = std::move(notice.link);

    const SessionLive& live = measured.live;
    // No verdict while Idle or before the first report, when zero missed reports would say
    // nothing.
    view.verdict.known = live.judged && control.runState != Idle && live.reports > 0;
    view.verdict.reports = live.reports;
    view.verdict.missedReports = live.missedReports;
    view.verdict.lateReports = live.lateReports;

    const DashboardActions actions = drawDashboard(view, control.dashboard);
    applyDashboardActions(actions, control.runState, runEffects(control));
    if (actions.saveRequested) saveSession(control);
    if (actions.noticeLinkPressed && !control.savedFolder.empty()) openFolder(control.savedFolder);

    // Every drawn frame and in every state, after the actions: a reset asked for in this
    // frame is followed by an update in the same frame.
    control.measurement.update();
}
