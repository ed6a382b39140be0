#include "app/process_objects.h"

// Order matters: static objects of one translation unit are constructed in definition order
// and destroyed in reverse.
RawInputMonitor inputMonitor;
RateAnalyzer rateAnalyzer;
