#pragma once

#include <cstdint>
#include <functional>

#include "ui/dashboard.h"

// The run state machine: Idle, Running and Paused (RunState, beside the dashboard's view). Each
// operation is decided from the current state alone, as one RunStep, so that the keys, the
// buttons and the tests share one table; applyRunStep then carries it out through RunEffects.

// What one run operation does. The side effects run in field order: the engine reset first,
// then the new state, then the delivery switch.
struct RunStep {
    bool resetEngine = false;
    RunState next = Idle;
    bool setsDelivery = false;
    bool deliveryOn = false;
};

// Idle → Running with a fresh engine; Paused → Running keeping the statistics; Running stays.
RunStep startStep(RunState current);
// Running → Paused with delivery off; otherwise nothing.
RunStep pauseStep(RunState current);
// Clears the engine in Running and Paused without changing the state; nothing while Idle.
RunStep resetStep(RunState current);

// What run operations act on: run control passes its measurement, the input monitor and the
// shell; the tests pass recorders.
struct RunEffects {
    std::function<void()> resetEngine;
    std::function<void(bool on)> setDelivery;
    std::function<void(int32_t index)> selectDevice;
    std::function<void(const char* url)> openUrl;
};

// Carries out one step in its field order: the engine reset, the new state, the delivery switch.
void applyRunStep(const RunStep& step, RunState& state, const RunEffects& effects);

// A frame's requests in the order start, pause, reset, device choice, link; each request sees
// the state the one before it left.
void applyDashboardActions(const DashboardActions& actions, RunState& state, const RunEffects& effects);
