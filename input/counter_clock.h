#pragma once

#include <cstdint>

// The performance counter as the engine's steady clock: the report path reads the counter first
// thing for each report and converts the reading here. Plain arithmetic, tested natively; the
// readings themselves come from input/report_path.cpp.

// Performance-counter frequency as used by the report path: below 2 becomes 1.
int64_t normalizeCounterFrequency(int64_t frequency);

// Counter ticks to nanoseconds without overflow: only the remainder is scaled by 1e9.
int64_t counterToNs(int64_t counter, int64_t frequency);

// Counter frequency and the offset from the counter to the steady clock the engine reads,
// fixed once per process.
struct CounterClock {
    int64_t frequency = 1;
    int64_t offsetNs = 0;
};

// The clock from one reading of the frequency, the counter and the steady clock, taken together.
CounterClock makeCounterClock(int64_t frequency, int64_t counter, int64_t steadyNs);

// A counter reading as a steady-clock time point in nanoseconds.
int64_t counterTimePointNs(const CounterClock& clock, int64_t counter);
