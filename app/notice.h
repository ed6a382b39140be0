#pragma once

#include <string>

#include "app/background_notice.h"
#include "app/input_access.h"
#include "input/monitor_error.h"

// The two lines shown at the top of the dashboard; an empty title means no notice. `link`, when
// not empty, is a link drawn after the title (the saved session's folder).
struct Notice {
    std::string title;
    std::string detail;
    std::string link;
};

// A missing right to read input outranks a failure of the input worker, which outranks what a
// save the user asked for came to (`saveNotice`, may be null), which outranks the background
// notices: the warning that the system coalesces the reports a background program receives,
// then the reminder that such readings are still in the figures.
Notice buildNotice(InputAccess status, const MonitorError& error, BackgroundNoticeKind background,
                   const Notice* saveNotice = nullptr);
