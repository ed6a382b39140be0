#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "app/background_notice.h"
#include "app/input_access.h"
#include "input/background_throttle.h"
#include "input/monitor_error.h"
#include "input/mouse_device.h"
#include "input/usb_link.h"
#include "ui/notice_kind.h"

// The two lines shown at the top of the dashboard; an empty title means no notice. `link`, when
// not empty, is a link drawn after the title (the saved session's folder); `kind` sets the panel's
// colours.
struct Notice {
    std::string title;
    std::string detail;
    std::string link;
    NoticeKind kind = NoticeKind::Error;
};

// A missing right to read input outranks a failure of the input worker, which outranks what a
// save the user asked for came to (`saveNotice`, may be null), which outranks the background
// notices: the warning that the system coalesces the reports a background program receives
// (stating the rate Windows' throttling values allow, `throttle`); then a dropout the link just
// had (`dropout`, a passing event that a lasting notice must not hide); then that the session's
// recording stopped (`recordingStopped`: lasting until a new session, and the files a save would
// write depend on it, but it says nothing of the reading, so the passing events go first); then
// the reminder that background readings are still in the figures; then the notice that the
// picked target exceeds what the chosen mouse's USB link allows (`link`); last, that the hand
// holds the reading down (`motionLimited`), the least of the causes: a link or Windows that caps
// the rate explains a low reading first.
// The kind follows the rule that won: the access and the worker's failure are errors, the save's
// notice keeps its own kind, every other notice is a warning.
Notice buildNotice(InputAccess status, const MonitorError& error, BackgroundNoticeKind background,
                   const Notice* saveNotice = nullptr, const BackgroundThrottle& throttle = BackgroundThrottle(),
                   const LinkNotice& link = LinkNotice(), const Notice& dropout = Notice(),
                   const Notice& motionLimited = Notice(), const Notice& recordingStopped = Notice());

// "此接口最高 N Hz" when the user picked a target (`targetChosen`) above the chosen device's link
// ceiling; the automatic target follows the measured rate and never asks for this.
LinkNotice pickedTargetLinkNotice(const std::vector<MouseDevice>& devices, int32_t selectedDevice, bool targetChosen,
                                  float targetHz);
