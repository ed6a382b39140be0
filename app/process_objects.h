#pragma once

#include "engine/rate_analyzer.h"
#include "input/raw_input_monitor.h"

// The two process-wide objects. Both are defined in process_objects.cpp, in this order, so
// the monitor is built before the engine and destroyed after it: its destructor stops a
// worker that might otherwise still call into a destroyed engine.
extern RawInputMonitor inputMonitor;
extern RateAnalyzer rateAnalyzer;
