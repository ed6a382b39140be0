#pragma once

#include <cstdint>
#include <optional>

// Running totals of the reports the monitor handed to its callback, and of those the system
// marked as arriving in the background (RIM_INPUTSINK: another process owned the foreground
// window). Windows 11 22H2 and later coalesce such reports to about 125 a second.
struct DeliveryCounts {
    int64_t delivered = 0;
    int64_t background = 0;
};

// The share of the reports delivered between two readings that came in the background; empty
// when none came (or the readings are out of order).
std::optional<double> backgroundShare(const DeliveryCounts& earlier, const DeliveryCounts& later);
