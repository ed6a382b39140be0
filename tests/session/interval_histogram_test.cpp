#include <algorithm>
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "session/interval_histogram.h"
#include "session/session_timeline.h"

// The elements of every rank, against a sorted copy: binned lengths (100 ns steps, across the
// chunks) and long ones (kept exactly) mixed in any order.
TEST(IntervalHistogramTest, SelectsTheElementOfEachRank) {
    const std::vector<std::vector<uint64_t>> cases = {
        {1000},
        {125'000, 125'000, 124'900, 250'000, 0, 409'500, 409'600, 409'700},
        {IntervalHistogram::kRangeNs - 100, IntervalHistogram::kRangeNs, 5'000'000'001, 1000, UINT64_MAX, 7},
        {3'000'000'000'000, 200'000'000, 200'000'000, 300, 300, 300},
    };
    for (const std::vector<uint64_t>& values : cases) {
        IntervalHistogram h;
        for (const uint64_t v : values) h.add(v);
        std::vector<uint64_t> sorted = values;
        std::sort(sorted.begin(), sorted.end());
        std::vector<uint64_t> ranks(values.size());
        for (std::size_t r = 0; r < ranks.size(); ++r) ranks[r] = r;
        std::vector<uint64_t> want;
        for (const uint64_t v : sorted) want.push_back(v < IntervalHistogram::kRangeNs ? v - v % 100 : v);
        EXPECT_EQ(h.select(ranks), want);
        EXPECT_EQ(h.count(), values.size());

        uint64_t visited = 0;
        uint64_t previous = 0;
        h.forEach([&](uint64_t length, uint64_t count) {
            EXPECT_GE(length, previous);
            previous = length;
            visited += count;
        });
        EXPECT_EQ(visited, values.size());
    }
}

// More distinct long intervals than the side list keeps: it keeps them on a coarser step, and
// ranks among them stay within that step.
TEST(IntervalHistogramTest, SideListStaysBounded) {
    IntervalHistogram h;
    const uint64_t n = IntervalHistogram::kMaxLongValues + 10;
    for (uint64_t i = 0; i < n; ++i) h.add(IntervalHistogram::kRangeNs + i * 7);
    EXPECT_EQ(h.count(), n);
    const uint64_t median = h.select({n / 2})[0];
    EXPECT_NEAR(static_cast<double>(median), static_cast<double>(IntervalHistogram::kRangeNs + n / 2 * 7), 100.0);
    h.add(1000);  // a binned one after all of them
    EXPECT_EQ(h.select({0})[0], 1000u);
}

// A session longer than the slots: neighbours merge, nothing is lost.
TEST(SessionTimelineTest, CoarsensWithoutLosingRanges) {
    SessionTimeline t;
    const uint64_t step = SessionTimeline::kFirstSlotNs;
    t.addInterval(0, 5);
    t.addInterval(step, 9);
    t.markLate(step);
    t.addInterval(SessionTimeline::kSlots * step * 3, 7);  // needs two doublings
    EXPECT_EQ(t.slotNs(), step * 4);
    ASSERT_GE(t.slots().size(), 1u);
    const TimelineSlot& first = t.slots()[0];
    EXPECT_EQ(first.shortestNs, 5u);
    EXPECT_EQ(first.longestNs, 9u);
    EXPECT_TRUE(first.late);
    EXPECT_FALSE(first.missed);
    EXPECT_EQ(t.slots().back().longestNs, 7u);
    EXPECT_LE(t.slots().size(), SessionTimeline::kSlots);
}
