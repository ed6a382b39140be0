#pragma once

#include "app/input_access.h"
#include "ui/dashboard.h"

// Main-thread application logic between the engine, the input monitor and the dashboard.

// Start-up: queries the input-access status and starts the frame-rate log timer at `guiTime`.
void beginRunControl(double guiTime);
// Shutdown, after the monitor has stopped: waits for a save in progress and ends the session's
// recording, removing its temporary files.
void endRunControl();
InputAccess currentInputAccess();
RunState currentRunState();

// Moves the callback that hands each delivered report to the engine into the monitor.
void installReportCallback();

void startRun();  // S key, start/continue button
void pauseRun();  // P key, pause button
void resetRun();  // R key, reset button

// Ctrl+S, the "保存会话" link: saves the session into Documents\Corvelle on a thread of its own;
// the notice panel tells how it went. Ignored while a save is still running.
void saveSession();

// Once per drawn frame, between ImGui::NewFrame and ImGui::Render: snapshot, view, dashboard,
// actions, engine update.
void runFrameLogic();
