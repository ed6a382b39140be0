#pragma once

#include <imgui.h>

#include "ui/dashboard.h"
#include "ui/dashboard_layout.h"
#include "ui/dashboard_state.h"

// What the three buttons offer in a run state.
struct ControlStates {
    const char* startLabel;  // "开始测试" or "继续"
    bool startEnabled;
    bool pauseEnabled;
    bool resetEnabled;
};
ControlStates controlStates(RunState runState);

// The bottom bar's places in this window, with the target selector as wide as its longest entry
// asks. Needs a GUI frame.
BottomBarLayout measureBottomBar(ImVec2 windowPos, ImVec2 windowSize, float scale);

// The target selector's frame; needs a GUI frame.
CardRect targetSelectorArea(const BottomBarLayout& layout);

// Start/continue, pause and reset, the target selector and the shortcut hint.
void drawControlBar(ImDrawList* drawList, ImVec2 windowPos, ImVec2 windowSize, RunState runState, DashboardState& state,
                    DashboardActions& actions, float scale);
