#pragma once

#include <cstdint>

#include "app/run_transitions.h"
#include "ui/dashboard.h"

// What run operations act on, as plain functions: run control passes the engine, the input
// monitor and the shell; the tests pass recorders.
struct RunEffects {
    void (*resetEngine)();
    void (*setDelivery)(bool on);
    void (*selectDevice)(int32_t index);
    void (*openUrl)(const char* url);
};

// Carries out one step in its field order: the engine reset, the new state, the delivery switch.
void applyRunStep(const RunStep& step, RunState& state, const RunEffects& effects);

// A frame's requests in the order start, pause, reset, device choice, link; each request sees
// the state the one before it left.
void applyDashboardActions(const DashboardActions& actions, RunState& state, const RunEffects& effects);
