// corvelle-simulate's command line.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tools/simulate/simulate_options.h"

namespace {

// Runs the parser on args with a program name put in front and returns its result. Each call also
// checks the contract on the message, so the tests below get that check for free. It uses EXPECT
// because gtest's ASSERT macros need a function that returns void.
bool parse(const std::vector<const char*>& args, SimulateOptions& options) {
    std::vector<const char*> argv = {"corvelle-simulate"};
    argv.insert(argv.end(), args.begin(), args.end());
    // Fresh for each call, so a message from an earlier rejection cannot pass for this one's.
    std::string problem;
    const bool ok = parseSimulateOptions(static_cast<int>(argv.size()), argv.data(), options, problem);
    EXPECT_EQ(ok, problem.empty()) << "a rejection says why, an acceptance says nothing: " << problem;
    return ok;
}

// The arguments as one line, to name the failing row in a message.
std::string joined(const std::vector<const char*>& args) {
    std::string text;
    for (const char* arg : args) text += std::string(arg) + " ";
    return text;
}

}  // namespace

TEST(SimulateOptions, AcceptedCommandLines) {
    struct Case {
        std::vector<const char*> args;
        SimulationOptions expected;
        // Empty when the row gives no --trace.
        std::string trace;
    };
    // Expected options start from the defaults, and change then sets what the row's other
    // arguments ask for. A field the row does not mention is thereby expected to keep its default,
    // so an option that spills into a neighbouring field shows up.
    auto with = [](double rate, double seconds, auto change) {
        SimulationOptions o;
        o.rateHz = rate;
        o.seconds = seconds;
        change(o);
        return o;
    };
    const auto none = [](SimulationOptions&) {};
    // Besides plain values the rows cover the order of options, fractions, the upper ends of rate
    // and seconds, and the whole range of a 64-bit seed. In the last row --rate appears twice and
    // the later 500 wins; its trace "-" is passed on as it stands.
    const Case cases[] = {
        {{"--rate", "1000", "--seconds", "5"}, with(1000, 5, none), ""},
        {{"--seconds", "0.5", "--rate", "8000"}, with(8000, 0.5, none), ""},
        {{"--rate", "124.5", "--seconds", "86400"}, with(124.5, 86400, none), ""},
        {{"--rate", "8000", "--seconds", "2", "--seed", "18446744073709551615"},
         with(8000, 2, [](SimulationOptions& o) { o.seed = UINT64_MAX; }),
         ""},
        {{"--rate", "8000", "--seconds", "2", "--seed", "0"},
         with(8000, 2, [](SimulationOptions& o) { o.seed = 0; }),
         ""},
        {{"--rate", "4000", "--seconds", "2", "--ppm", "-300"},
         with(4000, 2, [](SimulationOptions& o) { o.ppm = -300; }),
         ""},
        {{"--rate", "4000", "--seconds", "2", "--ppm", "250.5", "--jitter-us", "62.5"},
         with(4000, 2,
              [](SimulationOptions& o) {
                  o.ppm = 250.5;
                  o.jitterUs = 62.5;
              }),
         ""},
        {{"--rate", "2000", "--seconds", "3", "--stall-ms", "80", "--stall-every", "1500"},
         with(2000, 3,
              [](SimulationOptions& o) {
                  // The two stall options only work as a pair; the rejected rows below refuse
                  // either one alone.
                  o.stallEvery = 1500;
                  o.stallMs = 80;
              }),
         ""},
        {{"--rate", "1000", "--seconds", "3", "--backlog-share", "0.25", "--drop-every", "50"},
         with(1000, 3,
              [](SimulationOptions& o) {
                  // Beats left out at a fixed spacing. Leaving them out by chance has its own row,
                  // as the two cannot be combined.
                  o.backlogShare = 0.25;
                  o.dropEvery = 50;
              }),
         ""},
        {{"--rate", "125", "--seconds", "30", "--drop-chance", "0.01", "--pause-every", "4", "--trace", "s.trace"},
         with(125, 30,
              [](SimulationOptions& o) {
                  o.dropChance = 0.01;
                  o.pauseEvery = 4;
              }),
         "s.trace"},
        {{"--rate", "1000", "--seconds", "1", "--rate", "500", "--trace", "-"}, with(500, 1, none), "-"},
    };
    for (const Case& c : cases) {
        SimulateOptions options;
        // Stops the test at a refused row, since its fields would say nothing about parsing.
        ASSERT_TRUE(parse(c.args, options)) << joined(c.args);
        const SimulationOptions& got = options.session;
        const SimulationOptions& want = c.expected;
        // Doubles are compared exactly on purpose: 0.01 has no exact binary form, so the parser
        // must land on the same double as the literal in the table.
        EXPECT_EQ(got.rateHz, want.rateHz) << joined(c.args);
        EXPECT_EQ(got.seconds, want.seconds) << joined(c.args);
        EXPECT_EQ(got.seed, want.seed) << joined(c.args);
        EXPECT_EQ(got.ppm, want.ppm) << joined(c.args);
        EXPECT_EQ(got.jitterUs, want.jitterUs) << joined(c.args);
        EXPECT_EQ(got.stallEvery, want.stallEvery) << joined(c.args);
        EXPECT_EQ(got.stallMs, want.stallMs) << joined(c.args);
        EXPECT_EQ(got.backlogShare, want.backlogShare) << joined(c.args);
        EXPECT_EQ(got.dropEvery, want.dropEvery) << joined(c.args);
        EXPECT_EQ(got.dropChance, want.dropChance) << joined(c.args);
        EXPECT_EQ(got.pauseEvery, want.pauseEvery) << joined(c.args);
        EXPECT_EQ(options.tracePath, c.trace) << joined(c.args);
        // No row asks for help, so the flag must stay off.
        EXPECT_FALSE(options.help);
    }
}

TEST(SimulateOptions, RejectedCommandLines) {
    // Many rows sit one step past a limit: 86401 seconds, ppm 10001, a seed of 2^64. Numbers must
    // be plain decimals, so a leading plus, an exponent, inf and a trailing space all fail. A seed
    // of -1 needs its own check, because C's unsigned conversions accept it and wrap it to the
    // largest value. --drop-every together with --drop-chance is refused even when the chance is
    // 0, so what counts is that the option was given, not its value.
    const std::vector<std::vector<const char*>> cases = {
        {},
        {"--rate", "1000"},
        {"--seconds", "5"},
        {"--rate", "0", "--seconds", "5"},
        {"--rate", "8000.5", "--seconds", "5"},
        {"--rate", "-1000", "--seconds", "5"},
        {"--rate", "+1000", "--seconds", "5"},
        {"--rate", "1e3", "--seconds", "5"},
        {"--rate", "inf", "--seconds", "5"},
        {"--rate", "1000 ", "--seconds", "5"},
        {"--rate", "", "--seconds", "5"},
        {"--rate", "1000", "--seconds", "0"},
        {"--rate", "1000", "--seconds", "86401"},
        {"--rate", "1", "--seconds", "0.4"},  // no beat at all
        {"--rate", "1000", "--seconds"},
        {"--rate", "1000", "--seconds", "5", "--seed", "-1"},
        {"--rate", "1000", "--seconds", "5", "--seed", "18446744073709551616"},
        {"--rate", "1000", "--seconds", "5", "--ppm", "10001"},
        {"--rate", "1000", "--seconds", "5", "--ppm", "--300"},
        {"--rate", "1000", "--seconds", "5", "--jitter-us", "-5"},
        {"--rate", "1000", "--seconds", "5", "--stall-every", "100"},
        {"--rate", "1000", "--seconds", "5", "--stall-ms", "100"},
        {"--rate", "1000", "--seconds", "5", "--stall-every", "0", "--stall-ms", "100"},
        {"--rate", "1000", "--seconds", "5", "--stall-every", "100", "--stall-ms", "0"},
        {"--rate", "1000", "--seconds", "5", "--backlog-share", "0.95"},
        {"--rate", "1000", "--seconds", "5", "--drop-every", "1"},
        {"--rate", "1000", "--seconds", "5", "--drop-every", "2.5"},
        {"--rate", "1000", "--seconds", "5", "--drop-chance", "0.6"},
        {"--rate", "1000", "--seconds", "5", "--drop-every", "50", "--drop-chance", "0"},
        {"--rate", "1000", "--seconds", "5", "--pause-every", "0"},
        {"--rate", "1000", "--seconds", "5", "--trace", ""},
        {"--rate", "1000", "--seconds", "5", "--trace"},
        {"--rate", "1000", "--seconds", "5", "--verbose"},
        {"--rate", "1000", "--seconds", "5", "5"},
    };
    for (const auto& args : cases) {
        SimulateOptions options;
        // A marker that no row passes as its rate. Many rows give a valid --rate before the faulty
        // argument, so a parser that wrote straight into options would leave 1000 here; it has to
        // hold its results back until the whole line is accepted.
        options.session.rateHz = 7;
        EXPECT_FALSE(parse(args, options)) << joined(args);
        EXPECT_EQ(options.session.rateHz, 7) << "a rejected command line leaves the options alone: " << joined(args);
    }
}

TEST(SimulateOptions, HelpNeedsNothingElse) {
    SimulateOptions options;
    // --rate and --seconds are otherwise required; --help alone lifts that.
    ASSERT_TRUE(parse({"--help"}, options));
    EXPECT_TRUE(options.help);
    // Help does not excuse a bad value elsewhere on the line. options still holds help from the
    // call above, so only the return value is checked.
    EXPECT_FALSE(parse({"--help", "--rate", "x"}, options));
}

// The hand and the PC behind for seconds: their options, and what they need.
TEST(SimulateOptions, HandAndBehindCommandLines) {
    // Only the hand and behind parts are compared here; rate and seconds are covered by the first
    // test.
    struct Case {
        std::vector<const char*> args;
        HandOptions hand;
        BehindOptions behind;
    };
    // Takes all five fields, so a row spells out the defaults it expects: speedEnd -1 for no end
    // speed given, direction 0, a straight path and a cycle of 0.5 s.
    auto handOf = [](double speed, double speedEnd, double direction, HandPath path, double cycle) {
        HandOptions h;
        h.speed = speed;
        h.speedEnd = speedEnd;
        h.directionDeg = direction;
        h.path = path;
        h.cycleSeconds = cycle;
        return h;
    };
    // The same for being behind: rows that give neither --behind-seconds nor --burst-ms expect 2
    // for both.
    auto behindOf = [](double lagMs, double every, double seconds, double burstMs, bool atEnd) {
        BehindOptions b;
        b.lagMs = lagMs;
        b.everySeconds = every;
        b.seconds = seconds;
        b.burstMs = burstMs;
        b.atEnd = atEnd;
        return b;
    };
    // Untouched defaults: hand options must leave the behind part alone, and the other way round.
    const HandOptions noHand;
    const BehindOptions notBehind;
    // Some rows name an option before the one it depends on, such as --hand-path before
    // --hand-speed or --behind-at-end before --behind-ms. What an option needs can therefore be
    // checked only after all arguments are read. An end speed of 0 is a real value, distinct from
    // the -1 of none given. The last row shows that --behind-every and --behind-at-end may be
    // combined, and a hand with both.
    const Case cases[] = {
        {{"--rate", "1000", "--seconds", "4", "--hand-speed", "566", "--hand-direction", "45"},
         handOf(566, -1, 45, HandPath::Straight, 0.5),
         notBehind},
        {{"--rate", "8000", "--seconds", "4", "--hand-speed", "3000", "--hand-speed-end", "0", "--hand-direction",
          "-135.5"},
         handOf(3000, 0, -135.5, HandPath::Straight, 0.5),
         notBehind},
        {{"--rate", "8000", "--seconds", "4", "--hand-path", "circles", "--cycle-seconds", "0.25", "--hand-speed",
          "6000"},
         handOf(6000, -1, 0, HandPath::Circles, 0.25),
         notBehind},
        {{"--rate", "4000", "--seconds", "4", "--hand-speed", "6000", "--hand-path", "sweeps"},
         handOf(6000, -1, 0, HandPath::Sweeps, 0.5),
         notBehind},
        {{"--rate", "8000", "--seconds", "6", "--behind-ms", "40", "--behind-every", "2"},
         noHand,
         behindOf(40, 2, 2, 2, false)},
        {{"--rate", "8000", "--seconds", "6", "--behind-at-end", "--behind-ms", "35.5", "--behind-seconds", "3",
          "--burst-ms", "0.5"},
         noHand,
         behindOf(35.5, 0, 3, 0.5, true)},
        {{"--rate", "8000", "--seconds", "6", "--behind-ms", "40", "--behind-every", "1", "--behind-at-end",
          "--hand-speed", "12000", "--drop-chance", "0.003"},
         handOf(12000, -1, 0, HandPath::Straight, 0.5),
         behindOf(40, 1, 2, 2, true)},
    };
    for (const Case& c : cases) {
        SimulateOptions options;
        // A refused row ends the test here, before the rejected lines further down are tried.
        ASSERT_TRUE(parse(c.args, options)) << joined(c.args);
        const HandOptions& h = options.session.hand;
        EXPECT_EQ(h.speed, c.hand.speed) << joined(c.args);
        EXPECT_EQ(h.speedEnd, c.hand.speedEnd) << joined(c.args);
        EXPECT_EQ(h.directionDeg, c.hand.directionDeg) << joined(c.args);
        EXPECT_EQ(h.path, c.hand.path) << joined(c.args);
        EXPECT_EQ(h.cycleSeconds, c.hand.cycleSeconds) << joined(c.args);
        const BehindOptions& b = options.session.behind;
        EXPECT_EQ(b.lagMs, c.behind.lagMs) << joined(c.args);
        EXPECT_EQ(b.everySeconds, c.behind.everySeconds) << joined(c.args);
        EXPECT_EQ(b.seconds, c.behind.seconds) << joined(c.args);
        EXPECT_EQ(b.burstMs, c.behind.burstMs) << joined(c.args);
        EXPECT_EQ(b.atEnd, c.behind.atEnd) << joined(c.args);
    }

    // Each row starts with a valid rate and length, so the refusal has to come from what follows.
    // Direction, end speed and path need --hand-speed, and --cycle-seconds also needs a path that
    // repeats. --behind-ms needs --behind-every or --behind-at-end, and those need it in turn, as
    // do --behind-seconds and --burst-ms. The other rows break a range, such as a lag of 0 or 1001
    // ms, or a stretch of 0.05 s with a 40 ms lag.
    const std::vector<std::vector<const char*>> rejected = {
        {"--rate", "1000", "--seconds", "5", "--hand-speed", "0"},
        {"--rate", "1000", "--seconds", "5", "--hand-speed", "1000001"},
        {"--rate", "1000", "--seconds", "5", "--hand-speed", "-5"},
        {"--rate", "1000", "--seconds", "5", "--hand-direction", "45"},  // no hand to point
        {"--rate", "1000", "--seconds", "5", "--hand-speed-end", "100"},
        {"--rate", "1000", "--seconds", "5", "--hand-path", "circles"},
        {"--rate", "1000", "--seconds", "5", "--hand-speed", "500", "--hand-direction", "361"},
        {"--rate", "1000", "--seconds", "5", "--hand-speed", "500", "--hand-path", "zigzag"},
        {"--rate", "1000", "--seconds", "5", "--hand-speed", "500", "--hand-path"},
        {"--rate", "1000", "--seconds", "5", "--hand-speed", "500", "--cycle-seconds", "0.5"},  // straight
        {"--rate", "1000", "--seconds", "5", "--hand-speed", "500", "--hand-path", "sweeps", "--cycle-seconds", "0"},
        {"--rate", "1000", "--seconds", "5", "--behind-ms", "40"},  // never behind
        {"--rate", "1000", "--seconds", "5", "--behind-every", "2"},
        {"--rate", "1000", "--seconds", "5", "--behind-at-end"},
        {"--rate", "1000", "--seconds", "5", "--behind-ms", "0", "--behind-every", "2"},
        {"--rate", "1000", "--seconds", "5", "--behind-ms", "1001", "--behind-every", "2"},
        {"--rate", "1000", "--seconds", "5", "--behind-seconds", "2"},
        {"--rate", "1000", "--seconds", "5", "--burst-ms", "2"},
        {"--rate", "1000", "--seconds", "5", "--behind-ms", "40", "--behind-every", "2", "--burst-ms", "0"},
        {"--rate", "1000", "--seconds", "5", "--behind-ms", "40", "--behind-every", "2", "--behind-seconds", "0.05"},
    };
    for (const auto& args : rejected) {
        SimulateOptions options;
        // The same marker as in RejectedCommandLines: it must survive when the fault lies in a
        // hand or behind option after a valid rate.
        options.session.rateHz = 7;
        EXPECT_FALSE(parse(args, options)) << joined(args);
        EXPECT_EQ(options.session.rateHz, 7) << joined(args);
    }
}
