/*
 * Counts interval lengths in two stores split at kRangeNs: shorter ones go to bins in chunks made
 * on first use, the others to a side list. The totals per chunk let readers skip unused chunks, so
 * a non-zero total must mean that its chunk exists. The side list is put in order on demand, which
 * select and forEach ask for before they walk it.
 */
#include "session/interval_histogram.h"

#include <algorithm>

IntervalHistogram::IntervalHistogram(const IntervalHistogram& other) {
    *this = other;
}

IntervalHistogram& IntervalHistogram::operator=(const IntervalHistogram& other) {
    if (this == &other) return *this;
    for (std::size_t c = 0; c < kChunks; ++c) {
        chunks[c] = other.chunks[c] ? std::make_unique<Chunk>(*other.chunks[c]) : nullptr;
    }
    chunkTotals = other.chunkTotals;
    binned = other.binned;
    total = other.total;
    longValues = other.longValues;
    longSorted = other.longSorted;
    longStepNs = other.longStepNs;
    return *this;
}

void IntervalHistogram::add(uint64_t lengthNs) {
    ++total;
    if (lengthNs < kRangeNs) {
        const uint64_t bin = lengthNs / kBinNs;
        // A length of 1,000,000 ns is bin 10,000: chunk 2, place 1,808.
        std::unique_ptr<Chunk>& chunk = chunks[bin / kChunkBins];
        if (!chunk) chunk = std::make_unique<Chunk>(Chunk{});
        ++(*chunk)[bin % kChunkBins];
        ++chunkTotals[bin / kChunkBins];
        ++binned;
        return;
    }
    longValues.push_back(LongValue{lengthNs - lengthNs % longStepNs, 1});
    longSorted = false;
    if (longValues.size() < kMaxLongValues) return;
    // Merging equal values may free enough room; if not, the loop goes on to half full, so that
    // the next additions do not each cause a full sort.
    compactLong();
    // Still more than half full of distinct values: keep them on a coarser step from here on.
    while (longValues.size() > kMaxLongValues / 2 && longStepNs <= UINT64_MAX / 10) {
        longStepNs *= 10;
        // Each step divides the next, so rounding down again gives the same value as rounding the
        // original length once.
        for (LongValue& v : longValues) v.lengthNs -= v.lengthNs % longStepNs;
        longSorted = false;  // equal values to merge now
        compactLong();
    }
}

void IntervalHistogram::compactLong() const {
    if (longSorted) return;
    std::sort(longValues.begin(), longValues.end(),
              [](const LongValue& a, const LongValue& b) { return a.lengthNs < b.lengthNs; });
    std::size_t out = 0;
    for (std::size_t i = 0; i < longValues.size(); ++i) {
        if (out > 0 && longValues[out - 1].lengthNs == longValues[i].lengthNs) {
            longValues[out - 1].count += longValues[i].count;
        } else {
            longValues[out++] = longValues[i];
        }
    }
    longValues.resize(out);
    longSorted = true;
}

void IntervalHistogram::clear() {
    *this = IntervalHistogram();
}

std::vector<uint64_t> IntervalHistogram::select(const std::vector<uint64_t>& ranks) const {
    std::vector<uint64_t> values;
    values.reserve(ranks.size());
    for (const uint64_t rank : ranks) {
        if (rank < binned) {
            // Both walks pass every run that ends at or before the rank: with counts 3 and 2, rank
            // 3 passes the first bin and lands in the second. rank < binned is what stops them
            // inside the arrays.
            uint64_t below = 0;
            std::size_t c = 0;
            while (below + chunkTotals[c] <= rank) below += chunkTotals[c++];
            const Chunk& chunk = *chunks[c];
            std::size_t b = 0;
            while (below + chunk[b] <= rank) below += chunk[b++];
            values.push_back((c * kChunkBins + b) * kBinNs);
            continue;
        }
        compactLong();
        uint64_t below = binned;
        // The last value is never passed, so a rank beyond the end gives that value instead of
        // reading outside the list.
        std::size_t i = 0;
        while (i + 1 < longValues.size() && below + longValues[i].count <= rank) below += longValues[i++].count;
        values.push_back(longValues.empty() ? 0 : longValues[i].lengthNs);
    }
    return values;
}

void IntervalHistogram::forEach(const std::function<void(uint64_t lengthNs, uint64_t count)>& visit) const {
    for (std::size_t c = 0; c < kChunks; ++c) {
        if (chunkTotals[c] == 0) continue;
        const Chunk& chunk = *chunks[c];
        for (std::size_t b = 0; b < kChunkBins; ++b) {
            if (chunk[b] != 0) visit((c * kChunkBins + b) * kBinNs, chunk[b]);
        }
    }
    compactLong();
    // visit must not add to this histogram: the list would change under the loop.
    for (const LongValue& v : longValues) visit(v.lengthNs, v.count);
}
