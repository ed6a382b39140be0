#include "app/run_control.h"

#include <windows.h>
#include <shellapi.h>

#include <atomic>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "imgui.h"

#include "app/background_notice.h"
#include "app/background_watch.h"
#include "app/frame_cadence.h"
#include "app/live_verdict.h"
#include "app/motion_notice.h"
#include "app/motion_watch.h"
#include "app/notice.h"
#include "app/notice_texts.h"
#include "app/process_objects.h"
#include "app/run_state_machine.h"
#include "app/session_export.h"
#include "app/session_files_win.h"
#include "app/session_recorder.h"
#include "corvelle_version.h"
#include "diag/debug_log.h"
#include "input/windows_build.h"
#include "ui/dashboard.h"
#include "ui/target_rate.h"

namespace {

RunState runState = Idle;
InputAccess accessStatus = InputAccess::NotRequired;
FrameCadence cadence;
uint32_t windowsBuild = 0;    // read once at start-up
BackgroundThrottle throttle;  // Windows' throttling values, as the monitor read them last
// What they mean for the report path, written by the main thread at each device refresh: Windows
// throttles reports delivered in the background, and with the throttle forced in the foreground too.
std::atomic<bool> throttlesBackground{false};
std::atomic<bool> throttlesForeground{false};
std::string throttleLogged;  // those values as last logged (JSON); empty before the first
BackgroundWatch backgroundWatch;
BackgroundNoticeState backgroundNotice;
FrameCost frameCost;
DashboardState dashboard;  // the target and the held rate, kept from frame to frame

// The reports' motion: whether the hand holds the reading down, and the link's dropouts.
MotionWatch motionWatch;
MotionNoticeState motionNotice;
HeldTarget heldTarget;  // the highest standard rate the reading held in this test
bool motionLimitLogged = false;

// The running test's session. Created before the monitor starts and stopped after it, so the
// report callback always finds it.
SessionRecorder* sessionRecorder = nullptr;
DeliveryCounts sessionDeliveryStart;  // the monitor's totals when the session began
SpillLock spillLock;                  // held while the recording's files exist

// A save runs on a thread of its own; its outcome is shown for a while in the notice panel.
constexpr double kSaveNoticeSeconds = 20.0;
struct SaveResult {
    SaveOutcome outcome;
    SaveNoticeFacts facts;
};
std::future<SaveResult> saveJob;
Notice shownSaveNotice;
double saveNoticeUntil = -1.0;
std::string savedFolder;  // what the notice's link opens

// The running session's recording stopped (the spill failed): its notice, made once per stop.
std::optional<int64_t> recordingStopAtNs;
Notice recordingStopNotice;

// This thread's processor time, user and kernel, in seconds (0 if it cannot be read).
double threadCpuSeconds() {
    FILETIME created, exited, kernel, user;
    if (!GetThreadTimes(GetCurrentThread(), &created, &exited, &kernel, &user)) return 0.0;
    const auto ticks = [](const FILETIME& time) {
        return (static_cast<uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
    };
    return static_cast<double>(ticks(kernel) + ticks(user)) / 1e7;  // 100 ns units
}

// Created on first use in the first frame, released at exit.
std::vector<MouseDevice>& deviceListCache() {
    static std::vector<MouseDevice> cache;
    return cache;
}

// A reset or a new test: the engine, the session and the background readings start again.
void resetMeasurement() {
    rateAnalyzer.reset();
    if (sessionRecorder != nullptr) sessionRecorder->newSession(steadyClockNs());
    sessionDeliveryStart = inputMonitor.deliveryCounts();
    clearBackgroundFigures(backgroundNotice);
    motionWatch.restart();
    heldTarget = HeldTarget();
}

// The engine, the monitor and the shell, as run operations act on them.
constexpr RunEffects kEffects = {
    [] { resetMeasurement(); },
    [](bool on) {
        inputMonitor.setRunning(on);
        motionWatch.restart();  // a gap across a pause is no dropout
    },
    [](int32_t index) { inputMonitor.selectDevice(index); },
    [](const char* url) { ShellExecuteA(nullptr, "open", url, nullptr, nullptr, SW_SHOWNORMAL); },
};

void logBackgroundChange(const BackgroundStep& step, bool noticeShown) {
    if (!step.share) {
        debugLog("background: off (no test running)");
        return;
    }
    debugLog("background: %s, %.0f%% of %lld reports in the last second (build %u, notice %s)",
             backgroundWatch.inBackground ? "on" : "off", *step.share * 100.0, static_cast<long long>(step.reports),
             windowsBuild, noticeShown ? "shown" : "not shown");
}

// The figures the dashboard shows, for reading a measurement back from the log, and the reports
// delivered since the program started, to tell reports that came late from reports that never came.
void logFigures(const RateSnapshot& stats, int64_t deliveredReports, const SessionLiveCounts& session) {
    debugLog(
        "figures: currentHz=%.1f averageHz=%.1f medianIntervalUs=%.1f baseRateHz=%.1f jitterUs=%.1f "
        "abnormalCount=%d deliveredReports=%lld missedReports=%lld lateReports=%lld",
        stats.currentHz, stats.averageHz, stats.medianIntervalUs, stats.baseRateHz, stats.jitterUs,
        static_cast<int>(stats.abnormalCount), static_cast<long long>(deliveredReports),
        static_cast<long long>(session.missedReports), static_cast<long long>(session.lateReports));
}

// The motion's two notices for this frame, with a log line when the reading becomes
// motion-limited or stops being so, and one for each dropout.
MotionNotices motionNotices(const RateSnapshot& stats, double now) {
    const MotionWatch::Frame frame = motionWatch.take(steadyClockNs());
    // The automatic target falls with a slow hand: the reading is held against the highest
    // standard rate the last second's count of reports has held in this test (the engine's
    // figures read high for a while when a PC hands reports over in bursts; a count does not).
    const bool reading = frame.lastSecond.reports > 0 && runState == Running;
    heldTargetHz(heldTarget, now,
                 reading ? targetRateHz(nearestTargetIndex(static_cast<float>(frame.lastSecond.reports))) : 0.0f);
    const float referenceHz =
        motionLimitReferenceHz(dashboard.targetChosen, targetRateHz(dashboard.targetIndex), heldTarget);
    const bool limited = motionLimited(frame.lastSecond, stats.currentHz, referenceHz) && runState == Running;
    if (limited != motionLimitLogged) {
        debugLog("motion: %s at %.0f Hz against %.0f Hz (%lld of %lld moving reports of one count)",
                 limited ? "limited" : "not limited", stats.currentHz, referenceHz,
                 static_cast<long long>(frame.lastSecond.oneCount), static_cast<long long>(frame.lastSecond.moving));
        motionLimitLogged = limited;
    }
    if (frame.dropoutNs > 0) debugLog("dropout: %.1f ms", static_cast<double>(frame.dropoutNs) / 1e6);
    return stepMotionNotices(motionNotice, now, limited, frame.dropoutNs);
}

// The local time of a Unix time in milliseconds (the time now if the system cannot convert it).
SaveTime localTimeOf(int64_t unixMs) {
    constexpr int64_t kUnixEpochTicks = 116444736000000000;  // 1970-01-01 in 100 ns since 1601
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
    if (sinceAnchorNs % 1'000'000 < 0) --sinceAnchorMs;
    return {clockText(localTimeOf(wallAnchorMs + sinceAnchorMs)), reason};
}

// The save thread: Documents\Corvelle, the session as it stands, the three files.
SaveResult saveOnItsThread(const SessionExportContext& context) {
    SaveResult result;
    SaveOutcome& outcome = result.outcome;
    SaveNoticeFacts& facts = result.facts;
    outcome.folder = sessionFolder(outcome.reason);
    if (outcome.folder.empty()) {
        facts.stage = SaveStage::Failed;
        facts.reason = outcome.reason;
        return result;
    }
    const std::optional<SessionCut> cut = sessionRecorder->cut();
    if (!cut) {
        facts.stage = SaveStage::NotRecording;
        return result;
    }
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

void showSaveOutcome(const SaveResult& result, double now) {
    shownSaveNotice = saveNotice(result.facts);
    if (result.facts.stage == SaveStage::Saved) {
        savedFolder = result.outcome.folder;
        const std::vector<std::string>& files = result.outcome.files;
        if (result.facts.stop) {
            debugLog("session saved: %s (the recording stopped at %s: %s)", files.empty() ? "" : files.front().c_str(),
                     result.facts.stop->clock.c_str(), result.facts.stop->reason.c_str());
        } else {
            debugLog("session saved: %s", files.empty() ? "" : files.front().c_str());
        }
    } else {
        debugLog("session not saved: %s", shownSaveNotice.detail.c_str());
    }
    saveNoticeUntil = now + kSaveNoticeSeconds;
}

// The save's notice for this frame; null when there is none.
const Notice* currentSaveNotice(double now) {
    if (saveJob.valid()) {
        if (saveJob.wait_for(std::chrono::seconds(0)) != std::future_status::ready) {
            static const Notice saving = saveNotice(SaveNoticeFacts());
            return &saving;
        }
        showSaveOutcome(saveJob.get(), now);
    }
    return now < saveNoticeUntil ? &shownSaveNotice : nullptr;
}

// The notice of the running session's stopped recording; empty while it records. Logged once a
// stop.
const Notice& currentRecordingStopNotice() {
    const std::optional<RecordingStop> stop = sessionRecorder->stopped();
    if (!stop) {
        recordingStopAtNs.reset();
        recordingStopNotice = Notice();
    } else if (recordingStopAtNs != stop->atNs) {
        recordingStopAtNs = stop->atNs;
        const RecordingStopText text = stopText(stop->atNs, stop->reason, unixTimeMs(), steadyClockNs());
        recordingStopNotice = recordingStoppedNotice(text);
        debugLog("recording stopped at %s: %s", text.clock.c_str(), text.reason.c_str());
    }
    return recordingStopNotice;
}

}  // namespace

void beginRunControl(double guiTime) {
    accessStatus = queryInputAccess();
    cadence.lastFpsLog = guiTime;
    windowsBuild = readWindowsBuild();
    frameCost.cpuSecondsAtLine = threadCpuSeconds();  // start-up's font loading is left out

    // Others' leftovers first, then this process's lock, before its first segment.
    removeStaleSpillFiles(tempFilePath(""));
    spillLock = holdSpillLock(tempFilePath(""));
    if (!spillLock.problem.empty()) debugLog("recording unlocked: %s", spillLock.problem.c_str());
    SpillSettings spill;
    spill.pathPrefix = spillPathPrefix(tempFilePath(""), GetCurrentProcessId());
    sessionRecorder = new SessionRecorder(spill, liveVerdictObserver());
    sessionRecorder->start();
}

void endRunControl() {
    if (saveJob.valid()) saveJob.wait();  // a save in progress finishes its files
    if (sessionRecorder != nullptr) {
        sessionRecorder->stop();
        delete sessionRecorder;  // its spill files go with it
        sessionRecorder = nullptr;
    }
    releaseSpillLock(spillLock);
}

void saveSession() {
    if (saveJob.valid()) return;  // one save at a time
    SessionExportContext context;
    context.version = CORVELLE_VERSION_TEXT;
    context.windowsBuild = windowsBuild;
    context.throttle = throttle;
    const int32_t selected = inputMonitor.selectedIndex();
    const std::vector<MouseDevice>& devices = deviceListCache();
    if (selected >= 0 && static_cast<std::size_t>(selected) < devices.size()) {
        context.hasDevice = true;
        context.device = displayLabel(devices[static_cast<std::size_t>(selected)]);
        context.link = devices[static_cast<std::size_t>(selected)].link;
    }
    const DeliveryCounts now = inputMonitor.deliveryCounts();
    context.deliveredReports = now.delivered - sessionDeliveryStart.delivered;
    context.backgroundReports = now.background - sessionDeliveryStart.background;
    context.wallAnchorMs = unixTimeMs();
    context.steadyAnchorNs = steadyClockNs();
    saveJob = std::async(std::launch::async, saveOnItsThread, context);
}

InputAccess currentInputAccess() {
    return accessStatus;
}

RunState currentRunState() {
    return runState;
}

void installReportCallback() {
    // The rates need only the time point; the session keeps the motion and the flags too, for
    // the verdict and the saved trace.
    inputMonitor.setCallback([](int64_t timePointNs, ReportMotion motion, bool background) {
        rateAnalyzer.addReport(timePointNs);
        RecordedReport report;
        report.timeNs = timePointNs;
        report.motion = motion;
        report.background = background;
        report.throttled = (background ? throttlesBackground : throttlesForeground).load(std::memory_order_relaxed);
        sessionRecorder->addReport(report);
        motionWatch.addReport(timePointNs, motion);
    });
}

void startRun() {
    applyRunStep(startStep(runState), runState, kEffects);
}

void pauseRun() {
    applyRunStep(pauseStep(runState), runState, kEffects);
}

void resetRun() {
    applyRunStep(resetStep(runState), runState, kEffects);
}

void runFrameLogic() {
    ++frameCost.frames;

    DashboardView view;
    // Taken before this frame's update: the view shows what the previous frame computed.
    view.stats = rateAnalyzer.snapshot();
    view.runState = runState;

    const double now = ImGui::GetTime();
    const CadenceStep step = advanceCadence(cadence, now);
    if (step.refreshDevices) {
        deviceListCache() = inputMonitor.devices();
        throttle = inputMonitor.backgroundThrottle();
        throttlesBackground.store(reportThrottled(windowsBuild, throttle, true), std::memory_order_relaxed);
        throttlesForeground.store(reportThrottled(windowsBuild, throttle, false), std::memory_order_relaxed);
        std::string throttleJson = backgroundThrottleJson(throttle);
        if (throttleJson != throttleLogged) {
            debugLog("backgroundThrottle=%s", throttleJson.c_str());
            throttleLogged = std::move(throttleJson);
        }
        if (step.logFrameRate) {
            accessStatus = queryInputAccess();
            debugLog("fps=%.1f", ImGui::GetIO().Framerate);
            const FrameCostLine cost = takeFrameCost(frameCost, threadCpuSeconds());
            debugLog("frameCpu=%.2fms frames=%llu", cost.cpuMsPerFrame, static_cast<unsigned long long>(cost.frames));
            if (runState != Idle) {
                logFigures(view.stats, inputMonitor.deliveryCounts().delivered, sessionRecorder->live());
            }
        }
    }
    view.devices = deviceListCache();
    view.selectedDevice = inputMonitor.selectedIndex();

    const MonitorError error = inputMonitor.lastError();
    const BackgroundStep background =
        watchBackground(backgroundWatch, now, runState == Running, inputMonitor.deliveryCounts());
    const bool coalesced =
        backgroundWatch.inBackground && coalescesBackgroundInput(windowsBuild) && throttleActive(throttle);
    if (background.changed) {
        logBackgroundChange(background, coalesced);
    }
    const BackgroundNoticeKind backgroundKind = stepBackgroundNotice(backgroundNotice, now, coalesced);
    const LinkNotice link = pickedTargetLinkNotice(view.devices, view.selectedDevice, dashboard.targetChosen,
                                                   targetRateHz(dashboard.targetIndex));
    const MotionNotices motion = motionNotices(view.stats, now);
    Notice notice = buildNotice(accessStatus, error, backgroundKind, currentSaveNotice(now), throttle, link,
                                motion.dropout, motion.limited, currentRecordingStopNotice());
    view.noticeKind = notice.kind;
    view.noticeTitle = std::move(notice.title);
    view.noticeDetail = std::move(notice.detail);
    view.noticeLink = std::move(notice.link);

    const SessionLiveCounts live = sessionRecorder->live();
    view.verdict.known = live.judged && runState != Idle && live.reports > 0;
    view.verdict.reports = live.reports;
    view.verdict.missedReports = live.missedReports;
    view.verdict.lateReports = live.lateReports;

    const DashboardActions actions = drawDashboard(view, dashboard);
    applyDashboardActions(actions, runState, kEffects);
    if (actions.saveRequested) saveSession();
    if (actions.noticeLinkPressed && !savedFolder.empty()) openFolder(savedFolder);

    // Every drawn frame and in every state, after the actions: a reset asked for in this
    // frame is followed by an update in the same frame.
    rateAnalyzer.update();
}
