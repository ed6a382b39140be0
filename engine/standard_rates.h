#pragma once

// The beats a mouse is set to, and when a gap between its reports is the hand at rest rather than
// reports missed: one definition for the missed/late verdict, the session's summary, the simulator
// and the dashboard's target rate.

#include <cstddef>
#include <cstdint>

// The standard report rates, in Hz, from the slowest; each twice the one before.
inline constexpr double kStandardRatesHz[] = {125, 250, 500, 1000, 2000, 4000, 8000};
inline constexpr std::size_t kStandardRateCount = sizeof(kStandardRatesHz) / sizeof(kStandardRatesHz[0]);

// A gap longer than max(kRestMinimumNs, kRestPeriods P) between two reports is the hand at rest:
// 50 ms is longer than any PC's ordinary hold, and 8 periods longer than a mouse's run of left-out
// beats at the slow rates.
inline constexpr int64_t kRestMinimumNs = 50'000'000;
inline constexpr int64_t kRestPeriods = 8;
