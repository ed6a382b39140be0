#pragma once

#include <cstdint>
#include <functional>

#include "engine/report_motion.h"

// Receives one accepted mouse report: its steady-clock time point (nanoseconds), its relative
// motion when known, and whether it arrived while another process owned the foreground window.
// Invoked on the input worker thread; set once on the monitor (RawInputMonitor::setCallback).
using ReportCallback = std::function<void(int64_t timePointNs, ReportMotion motion, bool background)>;
