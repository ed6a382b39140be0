#pragma once

#include "engine/rate_analyzer.h"
#include "input/raw_input_monitor.h"

// The two process-wide objects, defined in process_objects.cpp in this order: the monitor is
// built before the engine and destroyed after it. The monitor's worker calls into the engine
// (the report callback), so it must end before static destruction reaches the engine: main
// stops the monitor, joining its worker, before it returns. The monitor's destructor stops it
// as well, but runs only after the engine is gone.
extern RawInputMonitor inputMonitor;
extern RateAnalyzer rateAnalyzer;
