#include <cstdint>
#include <limits>
#include <string>

#include <gtest/gtest.h>

#include "session/trace_format.h"
#include "session/session_summary.h"
#include "session/session_svg.h"

namespace {

// How many times text occurs in the picture.
int occurrences(const std::string& svg, const std::string& text) {
    int n = 0;
    for (std::size_t at = svg.find(text); at != std::string::npos; at = svg.find(text, at + 1)) ++n;
    return n;
}

}  // namespace

// A steady stream with one interval far beyond the histogram's range (3 b): it is counted
// beyond the bars, however many bin widths it spans (here far more than 64 bits count).
TEST(SessionSvgTest, IntervalsBeyondTheHistogramAreCountedApart) {
    struct Case {
        const char* name;
        int64_t baseNs;
        int64_t gapNs;
        const char* beyond;
    };
    const Case cases[] = {
        {"a gap of ten bases", 1'000, 10'000, "另有 1 个间隔超过 0.003 ms"},
        {"a gap of 2^63 ns on a 100 ns base", 100, std::numeric_limits<int64_t>::max() - 20'000,
         "另有 1 个间隔超过 0.0003 ms"},
    };
    for (const Case& c : cases) {
        SessionSummary s;
        int64_t t = 0;
        for (int i = 0; i < 100; ++i, t += c.baseNs) s.addReport(t);
        s.addReport(t - c.baseNs + c.gapNs);
        const std::string svg = sessionSvg(s, s.figures(), SessionContext{});
        EXPECT_EQ(occurrences(svg, c.beyond), 1) << c.name;
        EXPECT_EQ(occurrences(svg, "</svg>"), 1) << c.name;
    }
}
