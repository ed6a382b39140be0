/*
 * Checks the text debugLogStamp makes from milliseconds: rounded to three decimals, so 1234.5678
 * gives 1234.568, and padded on the left with spaces.
 */
#include <gtest/gtest.h>

#include "diag/debug_log.h"

TEST(DebugLogStamp, MillisecondsRightAlignedInNineCharacters) {
    struct Case {
        double ms;
        const char* expected;
    };
    const Case cases[] = {
        {0.0, "[    0.000] "},
        {1234.5678, "[ 1234.568] "},
        {0.0004, "[    0.000] "},
        {99999.9999, "[100000.000] "},  // wider than nine: printed whole
    };
    for (const Case& c : cases) EXPECT_EQ(debugLogStamp(c.ms), c.expected) << c.ms;
}
