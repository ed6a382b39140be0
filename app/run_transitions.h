#pragma once

#include "ui/dashboard.h"

// What one run operation does, decided from the current state alone, so that the keys, the
// buttons and the tests share one table. The side effects run in field order: the engine
// reset first, then the new state, then the delivery switch.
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
