#include "input/counter_clock.h"

int64_t normalizeCounterFrequency(int64_t frequency) {
    return frequency < 2 ? 1 : frequency;
}

int64_t counterToNs(int64_t counter, int64_t frequency) {
    // Scaling the whole count by 1e9 would overflow after a few days of uptime at 10 MHz.
    return (counter / frequency) * 1000000000LL + ((counter % frequency) * 1000000000LL) / frequency;
}

CounterClock makeCounterClock(int64_t frequency, int64_t counter, int64_t steadyNs) {
    CounterClock clock;
    clock.frequency = normalizeCounterFrequency(frequency);
    clock.offsetNs = steadyNs - counterToNs(counter, clock.frequency);
    return clock;
}

int64_t counterTimePointNs(const CounterClock& clock, int64_t counter) {
    return counterToNs(counter, clock.frequency) + clock.offsetNs;
}
