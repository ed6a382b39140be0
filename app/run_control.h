#pragma once

#include "app/input_access.h"
#include "ui/dashboard.h"

// Main-thread application logic between the engine, the input monitor and the dashboard.

// Start-up: queries the input-access status and starts the frame-rate log timer at `guiTime`.
void beginRunControl(double guiTime);
InputAccess currentInputAccess();
RunState currentRunState();

// Moves the callback that hands each delivered report to the engine into the monitor.
void installReportCallback();

void startRun();  // S key, start/continue button
void pauseRun();  // P key, pause button
void resetRun();  // R key, reset button

// Once per drawn frame, between ImGui::NewFrame and ImGui::Render: snapshot, view, dashboard,
// actions, engine update.
void runFrameLogic();
