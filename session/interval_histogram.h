#pragma once

// Every interval of a session, in bounded memory: counts in 100 ns bins up to about 105 ms (the
// stamps come from a 10 MHz counter, so a bin holds one exact length), and the rare longer ones
// exactly in a side list. Percentiles read from it are the exact elements of their rank.
//
// Memory: the bins come in chunks allocated when first used (32 KiB each, 8 MiB at most); the
// side list holds at most kMaxLongValues distinct values (16 MiB): a session with more long
// intervals than that (an idle gap every 0.1 s for more than a day) keeps them rounded to a
// coarser step, which grows tenfold each time the list fills again.

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class IntervalHistogram {
public:
    static constexpr uint64_t kBinNs = 100;
    static constexpr std::size_t kChunkBins = 4096;
    static constexpr std::size_t kChunks = 256;
    static constexpr uint64_t kRangeNs = kBinNs * kChunkBins * kChunks;  // 104.8576 ms
    static constexpr std::size_t kMaxLongValues = std::size_t{1} << 20;

    IntervalHistogram() = default;
    IntervalHistogram(const IntervalHistogram& other);
    IntervalHistogram& operator=(const IntervalHistogram& other);
    IntervalHistogram(IntervalHistogram&&) = default;
    IntervalHistogram& operator=(IntervalHistogram&&) = default;

    void add(uint64_t lengthNs);
    void clear();
    uint64_t count() const { return total; }

    // The values of the given ascending ranks (0-based, each below count()), in the order asked:
    // a binned length as its bin's lower edge, a long one exactly.
    std::vector<uint64_t> select(const std::vector<uint64_t>& ranks) const;

    // Every length with its count, ascending: the bins' lower edges, then the long values.
    void forEach(const std::function<void(uint64_t lengthNs, uint64_t count)>& visit) const;

private:
    using Chunk = std::array<uint64_t, kChunkBins>;
    struct LongValue {
        uint64_t lengthNs;
        uint64_t count;
    };

    void compactLong() const;  // sorts and merges the side list (rounded to longStepNs)

    std::array<std::unique_ptr<Chunk>, kChunks> chunks{};
    std::array<uint64_t, kChunks> chunkTotals{};
    uint64_t binned = 0;
    uint64_t total = 0;
    // The side list: appended unsorted, sorted and merged when read or full.
    mutable std::vector<LongValue> longValues;
    mutable bool longSorted = true;
    uint64_t longStepNs = 1;
};
