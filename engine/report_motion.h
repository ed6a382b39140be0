#pragma once

#include <cstdint>

// The relative motion of one report, when the input path knows it. Unknown (the default) for a
// report that says nothing of relative motion: an absolute position (a tablet, a remote
// desktop), a read too short to hold the mouse data, or a trace line written without it.
struct ReportMotion {
    int32_t dx = 0;
    int32_t dy = 0;
    bool known = false;
};
