/*
 * Subtracts two readings of the running totals: 200 more delivered, 50 of them in the background,
 * gives 0.25.
 */
#include "input/delivery_counts.h"

std::optional<double> backgroundShare(const DeliveryCounts& earlier, const DeliveryCounts& later) {
    const int64_t delivered = later.delivered - earlier.delivered;
    const int64_t background = later.background - earlier.background;
    if (delivered <= 0 || background < 0) return std::nullopt;
    return static_cast<double>(background) / static_cast<double>(delivered);
}
