#pragma once

#include <cstdint>

// Performance-counter frequency as used by the report path: below 2 becomes 1.
int64_t normalizeCounterFrequency(int64_t frequency);

// Counter ticks to nanoseconds without overflow: only the remainder is scaled by 1e9.
int64_t counterToNs(int64_t counter, int64_t frequency);
