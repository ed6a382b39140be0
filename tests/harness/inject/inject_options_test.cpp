// corvelle-inject's command line, which reports it skips or delays, and its closing line.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "tests/harness/inject/inject_options.h"
#include "tests/harness/inject/inject_plan.h"

namespace {

// Puts a program name in front, as main's argv has one. Unlike main's argv, this array has no null
// pointer after the last argument, so the parser has to stop at argc: a line ending in "--seconds"
// must be refused without reading one element further.
bool parse(const std::vector<const char*>& args, InjectOptions& options) {
    std::vector<const char*> argv = {"corvelle-inject"};
    argv.insert(argv.end(), args.begin(), args.end());
    return parseInjectOptions(static_cast<int>(argv.size()), argv.data(), options);
}

// Only for failure messages. Each argument is followed by a space, so an empty argument shows up
// as two spaces in a row.
std::string joined(const std::vector<const char*>& args) {
    std::string text;
    for (const char* arg : args) text += std::string(arg) + " ";
    return text;
}

}  // namespace

// Each case parses into a fresh InjectOptions, so an option the line doesn't mention has to come
// out at its default and nothing carries over from the case before.
TEST(InjectOptions, AcceptedCommandLines) {
    struct Case {
        std::vector<const char*> args;
        double rateHz;
        double seconds;
        int64_t skipEvery;
        int64_t lateEvery;
        int64_t lateUs;
    };
    // Several rows sit on a limit. At 8000 Hz a period is 125 us, so 124 is the largest whole
    // lateness under it, as 999 is at 1000 Hz. Rates 1 and 8000 and the length of 86400 s are
    // accepted here, while values just beyond them are refused in RejectedCommandLines.
    const Case cases[] = {
        {{"--rate", "1000", "--seconds", "5"}, 1000, 5, 0, 0, 0},
        {{"--seconds", "0.5", "--rate", "8000"}, 8000, 0.5, 0, 0, 0},
        {{"--rate", "1", "--seconds", "1"}, 1, 1, 0, 0, 0},
        {{"--rate", "124.5", "--seconds", "86400"}, 124.5, 86400, 0, 0, 0},
        {{"--rate", "1000", "--seconds", "2", "--skip-every", "50"}, 1000, 2, 50, 0, 0},
        {{"--rate", "1000", "--seconds", "2", "--late-every", "10", "--late-us", "300"}, 1000, 2, 0, 10, 300},
        {{"--rate", "1000", "--seconds", "2", "--late-us", "999", "--late-every", "2"}, 1000, 2, 0, 2, 999},
        {{"--rate", "8000", "--seconds", "1", "--late-every", "3", "--late-us", "124", "--skip-every", "2"},
         8000,
         1,
         2,
         3,
         124},
        {{"--rate", "1000", "--seconds", "1", "--rate", "500"}, 500, 1, 0, 0, 0},  // the last one counts
    };
    // --group, alone and with reports left out.
    for (const auto& [args, group] : std::vector<std::pair<std::vector<const char*>, int64_t>>{
             {{"--rate", "8000", "--seconds", "1"}, 1},
             {{"--rate", "8000", "--seconds", "1", "--group", "8"}, 8},
             {{"--rate", "8000", "--seconds", "1", "--group", "64", "--skip-every", "100"}, 64},
             {{"--rate", "8000", "--seconds", "1", "--group", "1"}, 1},
         }) {
        InjectOptions options;
        // ASSERT, not EXPECT: a refused line ends the whole test here, since its fields would hold
        // nothing worth comparing.
        ASSERT_TRUE(parse(args, options)) << joined(args);
        EXPECT_EQ(options.group, group) << joined(args);
    }
    // --move: none unless asked for.
    for (const auto& [args, move] : std::vector<std::pair<std::vector<const char*>, int64_t>>{
             {{"--rate", "1000", "--seconds", "1"}, 0},
             {{"--rate", "1000", "--seconds", "1", "--move", "1"}, 1},
             {{"--rate", "400", "--seconds", "1", "--move", "1000", "--group", "4"}, 1000},
             {{"--rate", "1000", "--seconds", "1", "--move", "0"}, 0},
         }) {
        InjectOptions options;
        ASSERT_TRUE(parse(args, options)) << joined(args);
        // 1000 counts is the largest move; the rejected table has 1001.
        EXPECT_EQ(options.move, move) << joined(args);
    }
    for (const Case& c : cases) {
        InjectOptions options;
        ASSERT_TRUE(parse(c.args, options)) << joined(c.args);
        // Doubles are compared exactly: the parsed text must give the same double as the literal
        // in the row.
        EXPECT_EQ(options.rateHz, c.rateHz) << joined(c.args);
        EXPECT_EQ(options.seconds, c.seconds) << joined(c.args);
        EXPECT_EQ(options.skipEvery, c.skipEvery) << joined(c.args);
        EXPECT_EQ(options.lateEvery, c.lateEvery) << joined(c.args);
        EXPECT_EQ(options.lateUs, c.lateUs) << joined(c.args);
        EXPECT_FALSE(options.help);
    }
}

TEST(InjectOptions, RejectedCommandLines) {
    // Numbers are plain digits with at most one point. A parser built on strtod would let "+1000",
    // "1e3", "0x3e8", "inf", "nan" and " 1000" through, so each has a row. The twenty nines don't
    // fit in an int64_t, whose maximum is about 9.2e18. N starts at 2 for --skip-every and
    // --late-every, and --group stops at 64, the most reports main.cpp hands to one SendInput
    // call.
    const std::vector<std::vector<const char*>> cases = {
        {},
        {"--rate", "1000"},
        {"--seconds", "5"},
        {"--rate", "0", "--seconds", "5"},
        {"--rate", "0.5", "--seconds", "5"},
        {"--rate", "8000.1", "--seconds", "5"},
        {"--rate", "-1000", "--seconds", "5"},
        {"--rate", "+1000", "--seconds", "5"},
        {"--rate", "1e3", "--seconds", "5"},
        {"--rate", "0x3e8", "--seconds", "5"},
        {"--rate", "inf", "--seconds", "5"},
        {"--rate", "nan", "--seconds", "5"},
        {"--rate", " 1000", "--seconds", "5"},
        {"--rate", "1000 ", "--seconds", "5"},
        {"--rate", "1.0.0", "--seconds", "5"},
        {"--rate", ".", "--seconds", "5"},
        {"--rate", "", "--seconds", "5"},
        {"--rate", "1000", "--seconds", "0"},
        {"--rate", "1000", "--seconds", "86400.5"},
        {"--rate", "1", "--seconds", "0.4"},  // no report at all
        {"--rate", "1000", "--seconds"},
        {"--rate", "1000", "--seconds", "5", "--skip-every", "1"},
        {"--rate", "1000", "--seconds", "5", "--skip-every", "0"},
        {"--rate", "1000", "--seconds", "5", "--skip-every", "-5"},
        {"--rate", "1000", "--seconds", "5", "--skip-every", "2.5"},
        {"--rate", "1000", "--seconds", "5", "--skip-every", "99999999999999999999"},
        {"--rate", "1000", "--seconds", "5", "--late-every", "10"},
        {"--rate", "1000", "--seconds", "5", "--late-us", "300"},
        {"--rate", "1000", "--seconds", "5", "--late-every", "10", "--late-us", "1000"},  // a whole period
        {"--rate", "1000", "--seconds", "5", "--late-every", "10", "--late-us", "0"},
        {"--rate", "1000", "--seconds", "5", "--late-every", "1", "--late-us", "300"},
        {"--rate", "1000", "--seconds", "5", "--verbose"},
        {"--rate", "1000", "--seconds", "5", "--group", "0"},
        {"--rate", "1000", "--seconds", "5", "--move", "1001"},
        {"--rate", "1000", "--seconds", "5", "--move", "-1"},
        {"--rate", "1000", "--seconds", "5", "--move"},
        {"--rate", "1000", "--seconds", "5", "--group", "65"},
        {"--rate", "1000", "--seconds", "5", "--group"},
        {"--rate", "1000", "--seconds", "5", "--group", "8", "--late-every", "10", "--late-us", "300"},
        {"--rate", "1000", "--seconds", "5", "5"},
    };
    for (const auto& args : cases) {
        InjectOptions options;
        // 7 is neither the default nor a rate in the table, so any write to the field shows. Many
        // rows give a good --rate before the bad part, so the parser may not store values in the
        // caller's options until the whole line has passed.
        options.rateHz = 7;
        EXPECT_FALSE(parse(args, options)) << joined(args);
        EXPECT_EQ(options.rateHz, 7) << "a rejected command line leaves the options alone: " << joined(args);
    }
}

// Help is accepted without --rate and --seconds, which leaves both at 0. A caller therefore has to
// look at help before it uses them, as main does.
TEST(InjectOptions, HelpNeedsNothingElse) {
    InjectOptions options;
    ASSERT_TRUE(parse({"--help"}, options));
    EXPECT_TRUE(options.help);
    ASSERT_TRUE(parse({"-h"}, options));
    EXPECT_TRUE(options.help);
    // --help doesn't end the checking: what follows it can still get the line refused.
    EXPECT_FALSE(parse({"--help", "--rate", "x"}, options));
}

// The fields are set directly, so reportCount is tested without the parser and its limits.
TEST(InjectPlan, ReportCountRoundsRateTimesSeconds) {
    InjectOptions options;
    options.rateHz = 1000;
    options.seconds = 5;
    EXPECT_EQ(reportCount(options), 5000);
    options.rateHz = 8000;
    options.seconds = 6;
    EXPECT_EQ(reportCount(options), 48000);
    // 124.5 has an exact binary form, so the product is a true tie. Rounding half to even would
    // give 124 instead.
    options.rateHz = 124.5;
    options.seconds = 1;
    EXPECT_EQ(reportCount(options), 125);  // 124.5 rounds away from zero
}

TEST(InjectPlan, EveryNthReportIsSkippedOrLateSkipWinning) {
    InjectOptions options;
    options.rateHz = 1000;
    options.seconds = 1;
    options.skipEvery = 4;
    options.lateEvery = 6;
    options.lateUs = 100;
    std::string pattern;
    // Character n stands for index n, which is report n + 1: the first S is at index 3, report 4.
    // Both patterns repeat together every 12 reports, so 24 characters show two full rounds.
    for (int64_t n = 0; n < 24; ++n) pattern += isSkipped(options, n) ? 'S' : isLate(options, n) ? 'L' : '.';
    // Reports 4, 8, 12, ... skipped; 6, 18 late; 12 and 24 are both and count as skipped.
    EXPECT_EQ(pattern, "...S.L.S...S...S.L.S...S");

    // lateUs stays at 100: a lateness without an N marks no report. N = 0 also has to be caught
    // before the modulo, which would otherwise divide by zero.
    options.skipEvery = 0;
    options.lateEvery = 0;
    for (int64_t n = 0; n < 100; ++n) {
        EXPECT_FALSE(isSkipped(options, n));
        EXPECT_FALSE(isLate(options, n));
    }
}

TEST(InjectPlan, DeadlinesComeFromTheStartWithoutDrift) {
    const int64_t tenMHz = 10000000;
    EXPECT_EQ(deadlineTicks(0, 1000, tenMHz), 0);
    EXPECT_EQ(deadlineTicks(1, 1000, tenMHz), 10000);
    EXPECT_EQ(deadlineTicks(1, 8000, tenMHz), 1250);
    // 3 kHz has no whole-tick period: the millionth deadline is still exact.
    EXPECT_EQ(deadlineTicks(1, 3000, tenMHz), 3333);
    // Index 3,000,000 at 3000 Hz is due after 1000 s. Adding up rounded periods of 3333 ticks
    // would give 9,999,000,000, a million ticks or 0.1 s too early.
    EXPECT_EQ(deadlineTicks(3000000, 3000, tenMHz), 10000000000LL);
    // A day at 8000 Hz on a 10 MHz counter.
    EXPECT_EQ(deadlineTicks(691200000, 8000, tenMHz), 864000000000LL);
}

// 48000 reports span 47999 periods, because the first goes out at time zero: 47999 / 5.999875 s is
// 8000 Hz, while dividing the number sent would read slightly high.
TEST(InjectPlan, SummaryLine) {
    InjectSummary summary;
    summary.sent = 48000;
    summary.seconds = 5.999875;
    summary.lastSlot = 47999;
    EXPECT_EQ(injectSummaryJson(summary),
              "{\"sent\":48000,\"skipped\":0,\"late\":0,\"seconds\":5.999875,\"rateHz\":8000.000}");
    // Of 1000 reports the last is skipped, so the last one sent has index 998, and 998 / 0.998 s
    // gives 1000 Hz. Counting only the 980 sent would report about 981 Hz, although the deadlines
    // were kept.
    summary.sent = 980;
    summary.skipped = 20;
    summary.late = 7;
    summary.seconds = 0.998;
    summary.lastSlot = 998;
    EXPECT_EQ(injectSummaryJson(summary),
              "{\"sent\":980,\"skipped\":20,\"late\":7,\"seconds\":0.998000,\"rateHz\":1000.000}");
    // A single report leaves lastSlot and seconds at 0, so there is no interval to compute a rate
    // from.
    InjectSummary one;
    one.sent = 1;
    EXPECT_EQ(injectSummaryJson(one), "{\"sent\":1,\"skipped\":0,\"late\":0,\"seconds\":0.000000,\"rateHz\":null}");
}
