#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/rate_snapshot.h"
#include "input/mouse_device.h"
#include "ui/dashboard_state.h"
#include "ui/notice_kind.h"

// The test's state, owned by run control on the main thread and mirrored into the input
// monitor's delivery switch; the dashboard shows it and offers the controls it allows.
enum RunState : int32_t {
    Idle = 0,
    Running = 1,
    Paused = 2,
};

// The live verdict on the test's reports since its start or reset: how many the mouse did not
// send, and how many it sent on time but the PC handled late.
struct LiveVerdict {
    bool known = false;  // false until the session has reports
    int64_t reports = 0;
    int64_t missedReports = 0;
    int64_t lateReports = 0;
};

// Everything one frame of the dashboard shows, filled by the frame loop.
struct DashboardView {
    RateSnapshot stats;
    std::vector<MouseDevice> devices;
    int32_t selectedDevice = -1;
    RunState runState = Idle;
    NoticeKind noticeKind = NoticeKind::Error;  // the notice panel's colours
    std::string noticeTitle;                    // empty: no notice panel
    std::string noticeDetail;
    std::string noticeLink;  // a link after the notice's title (the saved session's folder); empty: none
    LiveVerdict verdict;
};

// What the user asked for during one frame.
struct DashboardActions {
    bool startRequested = false;
    bool pauseRequested = false;
    bool resetRequested = false;
    int32_t chosenDevice = -1;
    std::string openUrl;
    bool saveRequested = false;      // the "保存会话" link was pressed
    bool noticeLinkPressed = false;  // the notice's link was pressed
};

// Draws the whole window; called once per frame between ImGui::NewFrame and ImGui::Render.
// `state` is what the dashboard keeps from frame to frame, owned by the caller. Every layout
// number is multiplied by the display scale the fonts get (displayScale()).
DashboardActions drawDashboard(const DashboardView& view, DashboardState& state);
