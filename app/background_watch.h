#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <utility>

#include "input/delivery_counts.h"

// Follows, frame by frame, whether most of the reports a running test received in the last
// second arrived in the background. Windows 11 22H2 and later coalesce such reports to about
// 125 a second, so the figures then say little about the mouse.
struct BackgroundWatch {
    std::deque<std::pair<double, DeliveryCounts>> samples;  // (GUI time, monitor's totals)
    bool inBackground = false;
};

struct BackgroundStep {
    bool changed = false;         // inBackground differs from the frame before
    std::optional<double> share;  // background share over the last second; empty: no report
    int64_t reports = 0;          // reports delivered in the last second
};

constexpr double kBackgroundWindowSeconds = 1.0;
constexpr double kBackgroundMajority = 0.5;

// One frame: `now` in seconds of GUI time, `counts` the monitor's running totals. A second
// with no report keeps the state (a user who stops moving is still in the background); a
// stopped or paused test is never in the background.
BackgroundStep watchBackground(BackgroundWatch& watch, double now, bool running, const DeliveryCounts& counts);
