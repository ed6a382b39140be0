#pragma once

#include <cstdint>

// The test's state, owned by run control on the main thread and mirrored into the input
// monitor's delivery switch.
enum RunState : int32_t {
    Idle = 0,
    Running = 1,
    Paused = 2,
};
