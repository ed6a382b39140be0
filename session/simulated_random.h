#pragma once

// The simulations' random numbers: SplitMix64, the same stream on every machine for a seed.

#include <cstdint>

inline uint64_t splitMix(uint64_t& state) {
    uint64_t z = (state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

// [0, 1), 53 bits.
inline double uniformOf(uint64_t& state) {
    return static_cast<double>(splitMix(state) >> 11) * 0x1.0p-53;
}
