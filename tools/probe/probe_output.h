#pragma once

// What corvelle-probe reads from its command line and writes to standard output: plain
// functions, so the host tests check them without Windows.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "engine/rate_snapshot.h"
#include "input/background_throttle.h"
#include "input/mouse_device.h"
#include "session/trace_format.h"  // jsonString

struct ProbeOptions {
    int seconds = 10;         // how many one-second lines to print
    int device = -1;          // listed device to measure; -1: the automatic choice
    bool foreground = false;  // measure with a window of the probe's own in front
    std::string tracePath;    // --trace FILE: record the session there; empty: no trace
    bool summary = false;     // --summary: print the session's summary line at the end
    bool help = false;
};

extern const char* const kProbeUsage;

// --seconds N (1..86400), --device I (0 or more), --foreground, --trace FILE (not empty),
// --summary, --help. False for anything else.
bool parseProbeOptions(int argc, const char* const* argv, ProbeOptions& options);

// {"devices":[{"index":0,"label":"…","transport":"USB","vendorId":…,"productId":…,"penalty":0,
// "openable":true,"linkSpeed":"high","bInterval":1,"ceilingHz":8000},…],"selected":N,
// "backgroundThrottle":{…}}. The link fields are null when unknown, backgroundThrottle when
// Windows' throttling values are absent.
std::string deviceListJson(const std::vector<MouseDevice>& devices, int32_t selected,
                           const BackgroundThrottle& throttle = BackgroundThrottle());

// The snapshot's object with "motionLimitedShare" (the share of that second's moving time the
// hand held the rate down, null when its reports carried no motion), "backgroundShare" (the share
// of that second's delivered reports that arrived in the background, null when none arrived)
// and "elapsedS" added as its last keys.
std::string probeSampleJson(const RateSnapshot& snapshot, std::optional<double> backgroundShare, double elapsedS,
                            std::optional<double> motionLimitedShare = std::nullopt);

// The warning printed at the start when the system coalesces background reports and the probe
// measures without a window in front.
extern const char* const kBackgroundWarning;
