#pragma once

#include <string>

#include "app/input_access.h"
#include "input/monitor_error.h"

// The two lines shown at the top of the dashboard; an empty title means no notice.
struct Notice {
    std::string title;
    std::string detail;
};

// A missing right to read input outranks a failure of the input worker, which outranks the
// warning that the system coalesces the reports a background program receives
// (`backgroundCoalesced`: most of the last second's reports came in the background, on a
// system that coalesces them).
Notice buildNotice(InputAccess status, const MonitorError& error, bool backgroundCoalesced);
