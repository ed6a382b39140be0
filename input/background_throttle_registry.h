#pragma once

// Reads Windows' background throttling values under HKCU\Control Panel\Mouse through the
// worker's system-call table. Windows only.

#include "input/background_throttle.h"
#include "input/raw_input_api.h"

BackgroundThrottle readBackgroundThrottle(const RawInputApi& api);
