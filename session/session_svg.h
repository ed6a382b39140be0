#pragma once

#include <string>

#include "session/session_summary.h"
#include "session/trace_format.h"

// The session as one self-contained SVG picture for a bug report, in the dashboard's colours:
// a title with the summary's main figures, the rate of every 100 ms window over time, every
// interval over time with missed and late reports marked, and the interval histogram.
// Sessions of any length give a picture of bounded size: the time axes are drawn per pixel
// column (the range of the values that fall in it).
std::string sessionSvg(const SessionSummary& summary, const SessionFigures& figures, const SessionContext& context);
