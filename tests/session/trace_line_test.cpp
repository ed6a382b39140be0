// The trace's line reader: every command, the report's optional motion and background flag,
// and the lines it refuses, with the reason it gives.
#include <cstdint>
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "session/trace_format.h"

namespace {

// The length is passed on explicitly, so a NUL inside the string reaches the reader as part of the
// line instead of ending it.
TraceLine parse(const std::string& text) {
    return parseTraceLine(text.data(), text.size());
}

// One accepted line with every field the reader must fill in. Commands that carry no number expect
// a value of 0, and an empty motion stands for one that is not known.
struct GoodLine {
    const char* text;
    TraceCommand command;
    int64_t value;
    ReportMotion motion;
    bool background;
};

// The first failing field decides nothing here, so the rows aim at the edges: both ends of int64
// for time points and of int32 for motion, tabs and runs of blanks between fields, and a trailing
// carriage return, as left by files with CRLF line ends.
const GoodLine kGoodLines[] = {
    {"", TraceCommand::Skip, 0, {}, false},
    {" \t ", TraceCommand::Skip, 0, {}, false},
    {"# report 1 2 3 4 5 junk", TraceCommand::Skip, 0, {}, false},
    {"  # comment", TraceCommand::Skip, 0, {}, false},
    {"clock 123", TraceCommand::Clock, 123, {}, false},
    {"clock -9223372036854775808", TraceCommand::Clock, INT64_MIN, {}, false},
    {"update", TraceCommand::Update, 0, {}, false},
    {"reset\r", TraceCommand::Reset, 0, {}, false},
    {"\tsnapshot  ", TraceCommand::Snapshot, 0, {}, false},
    // A report alone: motion unknown, foreground.
    {"report 1000", TraceCommand::Report, 1000, {}, false},
    {"report 9223372036854775807 \r", TraceCommand::Report, INT64_MAX, {}, false},
    // With its motion; the flag written only for a background report, 0 read as well.
    {"report 1000 3 -4", TraceCommand::Report, 1000, {3, -4, true}, false},
    {"report 1000 0 0", TraceCommand::Report, 1000, {0, 0, true}, false},
    {"report -5 3 -4 1", TraceCommand::Report, -5, {3, -4, true}, true},
    {"report 1000 3 -4 0", TraceCommand::Report, 1000, {3, -4, true}, false},
    {" report\t1000\t\t-2147483648  2147483647\t1 \r", TraceCommand::Report, 1000, {INT32_MIN, INT32_MAX, true}, true},
    // Motion unknown, written out to carry the flag.
    {"report 1000 - - 1", TraceCommand::Report, 1000, {}, true},
    {"report 1000 -\t- 0", TraceCommand::Report, 1000, {}, false},
    {"report 1000 - -", TraceCommand::Report, 1000, {}, false},
};

// The fixture holds no state; it only carries the row type, so each row runs as a test of its own.
class GoodTraceLine : public ::testing::TestWithParam<GoodLine> {};

TEST_P(GoodTraceLine, ReadsEveryField) {
    const GoodLine& c = GetParam();
    const TraceLine line = parse(c.text);
    // The streamed message is evaluated only when the check fails, and then the pointer is not
    // null.
    EXPECT_EQ(line.error, nullptr) << line.error;
    EXPECT_EQ(line.command, c.command);
    EXPECT_EQ(line.value, c.value);
    EXPECT_EQ(line.motion.known, c.motion.known);
    // The steps are compared even when the motion is unknown: the reader must leave them as in a
    // default ReportMotion, not half filled in.
    EXPECT_EQ(line.motion.dx, c.motion.dx);
    EXPECT_EQ(line.motion.dy, c.motion.dy);
    EXPECT_EQ(line.background, c.background);
    // No row above writes the fifth field, so an absent mark has to read as false.
    EXPECT_FALSE(line.throttled);
}

INSTANTIATE_TEST_SUITE_P(Lines, GoodTraceLine, ::testing::ValuesIn(kGoodLines));

struct BadLine {
    const char* text;
    const char* error;
};

// Each row pins which check speaks first. A step of 2147483648 fits int64 but not int32, so the
// motion is out of range; 99999999999999999999 does not even fit int64, so the number is. A #
// opens a comment only at the start of a line: after a report's fields it is read as one more
// field and refused.
const BadLine kBadLines[] = {
    {"jump 5", "unknown command"},
    {"Report 5", "unknown command"},
    {"reports 5", "unknown command"},
    {"update now", "unexpected text after the command"},
    {"clock", "missing number"},
    {"clock 5 6", "not an integer"},
    {"clock +5", "not an integer"},
    {"clock 9223372036854775808", "number out of range"},
    {"report", "missing number"},
    {"report -", "missing number"},
    {"report 1.5", "not an integer"},
    {"report 0x10", "not an integer"},
    {"report 9223372036854775808", "number out of range"},
    {"report -9223372036854775809 1 2", "number out of range"},
    // The motion: both or neither, int32, then at most the flag.
    {"report 1000 3", "missing dy"},
    {"report 1000 3\t \r", "missing dy"},
    {"report 1000 x 4", "not an integer"},
    {"report 1000 3 4x", "not an integer"},
    {"report 1000 - 4", "motion unknown on one axis only"},
    {"report 1000 4 -", "motion unknown on one axis only"},
    {"report 1000 -", "missing dy"},
    {"report 1000 -- -", "not an integer"},
    {"report 1000 - - 2", "background flag not 0 or 1"},
    {"report 1000 +3 4", "not an integer"},
    {"report 1000 2147483648 0", "motion out of range"},
    {"report 1000 0 -2147483649", "motion out of range"},
    {"report 1000 0 99999999999999999999", "number out of range"},
    {"report 1000 3 4 2", "background flag not 0 or 1"},
    {"report 1000 3 4 01", "background flag not 0 or 1"},
    {"report 1000 3 4 -1", "background flag not 0 or 1"},
    {"report 1000 3 4 yes", "background flag not 0 or 1"},
    {"report 1000 3 4 1 2", "throttled mark not 0 or 1"},
    {"report 1000 - - 0 yes", "throttled mark not 0 or 1"},
    {"report 1000 3 4 1 # note", "throttled mark not 0 or 1"},
    {"report 1000 3 4 1 0 1", "unexpected text after the report"},
    {"report 1000 3 4 1 1 # note", "unexpected text after the report"},
};

class BadTraceLine : public ::testing::TestWithParam<BadLine> {};

TEST_P(BadTraceLine, IsRefusedWithItsReason) {
    const BadLine& c = GetParam();
    const TraceLine line = parse(c.text);
    EXPECT_EQ(line.command, TraceCommand::Invalid);
    ASSERT_NE(line.error, nullptr);
    // Compares the characters, not the pointers, so the exact wording is part of what the reader
    // promises.
    EXPECT_STREQ(line.error, c.error);
    // Nothing of a refused line is kept.
    EXPECT_EQ(line.value, 0);
    // In "report 1000 3 4 2" the time point and motion are well formed and only the flag is wrong,
    // so values already read must not leak out with the error.
    EXPECT_FALSE(line.motion.known);
    EXPECT_FALSE(line.background);
    EXPECT_FALSE(line.throttled);
}

INSTANTIATE_TEST_SUITE_P(Lines, BadTraceLine, ::testing::ValuesIn(kBadLines));

// The reader stops at the given length: bytes beyond it (a NUL, the next line) are not its line.
TEST(TraceLineTest, ReadsOnlyTheGivenLength) {
    const char text[] = "report 1000 3 -4 1\nreport 7";
    // The newline's index, 18, is also the length of the first line without it.
    const std::size_t first = std::strchr(text, '\n') - text;
    // Length 15 cuts between the minus and the 4. A reader that looked one byte further would see
    // -4 and find a valid step instead of a lone dash.
    const TraceLine line = parseTraceLine(text, first - 3);  // "report 1000 3 -"
    EXPECT_EQ(line.command, TraceCommand::Invalid);
    EXPECT_STREQ(line.error, "motion unknown on one axis only");
    const TraceLine whole = parseTraceLine(text, first);
    EXPECT_EQ(whole.command, TraceCommand::Report);
    EXPECT_TRUE(whole.background);
    // The explicit count of 13 keeps the bytes after the NUL; without it the string would end at
    // "report 5", a valid line. The NUL is neither blank nor digit, so it spoils the number it
    // touches.
    const std::string withNul("report 5\0 1 2", 13);
    EXPECT_STREQ(parse(withNul).error, "not an integer");
}

// What the writer writes, the reader reads back: motion known or not, either flag, the mark.
TEST(TraceLineTest, AWrittenReportReadsBackTheSame) {
    struct Case {
        ReportMotion motion;
        bool background;
        bool throttled;
        const char* text;
    };
    // Fields are told apart by position, so the writer drops unneeded ones from the end but fills
    // in those before a needed one. A throttled foreground report with unknown motion therefore
    // becomes "- - 0 1", while with nothing to tell only the time point is left.
    const Case cases[] = {
        {{}, false, false, "report -7\n"},
        {{}, true, false, "report -7 - - 1\n"},
        {{0, 0, true}, false, false, "report -7 0 0\n"},
        {{INT32_MIN, 5, true}, true, false, "report -7 -2147483648 5 1\n"},
        {{}, true, true, "report -7 - - 1 1\n"},
        {{}, false, true, "report -7 - - 0 1\n"},
        {{3, -4, true}, true, true, "report -7 3 -4 1 1\n"},
        {{3, -4, true}, false, true, "report -7 3 -4 0 1\n"},
    };
    for (const Case& c : cases) {
        // The writer appends, so each case needs an empty string for the comparison with its whole
        // text.
        std::string out;
        appendReportLine(out, -7, c.motion, c.background, c.throttled);
        EXPECT_EQ(out, c.text);
        // One byte less leaves out the newline the writer ends with, since the reader expects a
        // line without it.
        const TraceLine line = parseTraceLine(out.data(), out.size() - 1);
        EXPECT_EQ(line.command, TraceCommand::Report) << c.text;
        EXPECT_EQ(line.value, -7);
        EXPECT_EQ(line.motion.known, c.motion.known) << c.text;
        EXPECT_EQ(line.motion.dx, c.motion.dx);
        EXPECT_EQ(line.motion.dy, c.motion.dy);
        EXPECT_EQ(line.background, c.background) << c.text;
        EXPECT_EQ(line.throttled, c.throttled) << c.text;
    }
}

}  // namespace
