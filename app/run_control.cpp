#include "app/run_control.h"

#include <windows.h>
#include <shellapi.h>

#include <utility>
#include <vector>

#include "imgui.h"

#include "app/frame_cadence.h"
#include "app/notice.h"
#include "app/process_objects.h"
#include "app/run_transitions.h"
#include "diag/debug_log.h"
#include "ui/dashboard.h"

namespace {

RunState runState = Idle;
InputAccess accessStatus = InputAccess::NotRequired;
FrameCadence cadence;

// Created on first use in the first frame, released at exit.
std::vector<MouseDevice>& deviceListCache() {
    static std::vector<MouseDevice> cache;
    return cache;
}

void apply(const RunStep& step) {
    if (step.resetEngine) {
        rateAnalyzer.reset();
    }
    runState = step.next;
    if (step.setsDelivery) {
        inputMonitor.setRunning(step.deliveryOn);
    }
}

void applyActions(const DashboardActions& actions) {
    // Each request sees the state the one before it left.
    if (actions.startRequested) {
        startRun();
    }
    if (actions.pauseRequested) {
        pauseRun();
    }
    if (actions.resetRequested) {
        resetRun();
    }
    if (actions.chosenDevice >= 0) {
        inputMonitor.selectDevice(actions.chosenDevice);
    }
    if (!actions.openUrl.empty()) {
        ShellExecuteA(nullptr, "open", actions.openUrl.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
    }
}

}  // namespace

void beginRunControl(double guiTime) {
    accessStatus = queryInputAccess();
    cadence.lastFpsLog = guiTime;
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
    apply(startStep(runState));
}

void pauseRun() {
    apply(pauseStep(runState));
}

void resetRun() {
    apply(resetStep(runState));
}

void runFrameLogic() {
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
        }
    }
    view.devices = deviceListCache();
    view.selectedDevice = inputMonitor.selectedIndex();

    const MonitorError error = inputMonitor.lastError();
    Notice notice = buildNotice(accessStatus, error);
    view.noticeTitle = std::move(notice.title);
    view.noticeDetail = std::move(notice.detail);

    const DashboardActions actions = drawDashboard(view);
    applyActions(actions);

    // Every drawn frame and in every state, after the actions: a reset asked for in this
    // frame is followed by an update in the same frame.
    rateAnalyzer.update();
}
