#pragma once

#include <cstdint>
#include <functional>

// Receives the steady-clock time point (nanoseconds) of one accepted mouse report.
// Invoked on the input worker thread.
using ReportCallback = std::function<void(int64_t timePointNs)>;
