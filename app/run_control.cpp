#include "app/run_control.h"

#include <windows.h>
#include <shellapi.h>

#include <utility>
#include <vector>

#include "imgui.h"

#include "app/background_watch.h"
#include "app/frame_cadence.h"
#include "app/frame_cost.h"
#include "app/notice.h"
#include "app/process_objects.h"
#include "app/run_actions.h"
#include "app/run_transitions.h"
#include "diag/debug_log.h"
#include "input/windows_build.h"
#include "ui/dashboard.h"

namespace {

RunState runState = Idle;
InputAccess accessStatus = InputAccess::NotRequired;
FrameCadence cadence;
uint32_t windowsBuild = 0;  // read once at start-up
BackgroundWatch backgroundWatch;
FrameCost frameCost;
DashboardState dashboard;  // the target and the held rate, kept from frame to frame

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

// The engine, the monitor and the shell, as run operations act on them.
constexpr RunEffects kEffects = {
    [] { rateAnalyzer.reset(); },
    [](bool on) { inputMonitor.setRunning(on); },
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
void logFigures(const RateSnapshot& stats, int64_t deliveredReports) {
    debugLog(
        "figures: currentHz=%.1f averageHz=%.1f medianIntervalUs=%.1f baseRateHz=%.1f jitterUs=%.1f "
        "abnormalCount=%d deliveredReports=%lld",
        stats.currentHz, stats.averageHz, stats.medianIntervalUs, stats.baseRateHz, stats.jitterUs,
        static_cast<int>(stats.abnormalCount), static_cast<long long>(deliveredReports));
}

}  // namespace

void beginRunControl(double guiTime) {
    accessStatus = queryInputAccess();
    cadence.lastFpsLog = guiTime;
    windowsBuild = readWindowsBuild();
    frameCost.cpuSecondsAtLine = threadCpuSeconds();  // start-up's font loading is left out
}

InputAccess currentInputAccess() {
    return accessStatus;
}

RunState currentRunState() {
    return runState;
}

void installReportCallback() {
    inputMonitor.setCallback([](int64_t timePointNs) { rateAnalyzer.addReport(timePointNs); });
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
        if (step.logFrameRate) {
            accessStatus = queryInputAccess();
            debugLog("fps=%.1f", ImGui::GetIO().Framerate);
            const FrameCostLine cost = takeFrameCost(frameCost, threadCpuSeconds());
            debugLog("frameCpu=%.2fms frames=%llu", cost.cpuMsPerFrame, static_cast<unsigned long long>(cost.frames));
            if (runState != Idle) {
                logFigures(view.stats, inputMonitor.deliveryCounts().delivered);
            }
        }
    }
    view.devices = deviceListCache();
    view.selectedDevice = inputMonitor.selectedIndex();

    const MonitorError error = inputMonitor.lastError();
    const BackgroundStep background =
        watchBackground(backgroundWatch, now, runState == Running, inputMonitor.deliveryCounts());
    const bool coalesced = backgroundWatch.inBackground && coalescesBackgroundInput(windowsBuild);
    if (background.changed) {
        logBackgroundChange(background, coalesced);
    }
    Notice notice = buildNotice(accessStatus, error, coalesced);
    view.noticeTitle = std::move(notice.title);
    view.noticeDetail = std::move(notice.detail);

    const DashboardActions actions = drawDashboard(view, dashboard);
    applyDashboardActions(actions, runState, kEffects);

    // Every drawn frame and in every state, after the actions: a reset asked for in this
    // frame is followed by an update in the same frame.
    rateAnalyzer.update();
}
