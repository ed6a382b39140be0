#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "app/session_recorder.h"
#include "app/session_save.h"
#include "input/background_throttle.h"
#include "input/usb_link.h"

// The three files of a saved session, made from what the recorder spilled: the trace that
// corvelle-replay re-runs, the summary as JSON with where it was measured, and the picture.

struct SessionExportContext {
    std::string version;  // the program's version text
    uint32_t windowsBuild = 0;
    // Windows' throttling values, as last read: written as notes; which reports they throttled
    // each report's own flag says (decided as it came).
    BackgroundThrottle throttle;
    bool hasDevice = false;
    std::string device;  // the measured device's label
    UsbLink link;        // the measured device's USB link
    // Reports the monitor delivered during the session, and those of them in the background
    // (0 delivered: the background share is unknown).
    int64_t deliveredReports = 0;
    int64_t backgroundReports = 0;
    // One moment on both clocks, to date the session's reports: Unix time in milliseconds and
    // the steady clock in nanoseconds.
    int64_t wallAnchorMs = 0;
    int64_t steadyAnchorNs = 0;
};

// "2026-12-14T05:41:07Z" (UTC) of a Unix time in milliseconds.
std::string utcText(int64_t unixMs);

// The parts in order: ".trace", ".json", ".svg". The trace part reads the spill and summarises it
// on the way, so the later parts describe exactly what the trace holds; the parts share that
// state and must be written in order, once.
std::vector<SavePart> sessionSaveParts(const SessionCut& cut, const SessionExportContext& context);
