// corvelle-simulate's command line.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tools/simulate/simulate_options.h"

namespace {

bool parse(const std::vector<const char*>& args, SimulateOptions& options) {
    std::vector<const char*> argv = {"corvelle-simulate"};
    argv.insert(argv.end(), args.begin(), args.end());
    std::string problem;
    const bool ok = parseSimulateOptions(static_cast<int>(argv.size()), argv.data(), options, problem);
    EXPECT_EQ(ok, problem.empty()) << "a rejection says why, an acceptance says nothing: " << problem;
    return ok;
}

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
        std::string trace;
    };
    auto with = [](double rate, double seconds, auto change) {
        SimulationOptions o;
        o.rateHz = rate;
        o.seconds = seconds;
        change(o);
        return o;
    };
    const auto none = [](SimulationOptions&) {};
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
                  o.stallEvery = 1500;
                  o.stallMs = 80;
              }),
         ""},
        {{"--rate", "1000", "--seconds", "3", "--backlog-share", "0.25", "--drop-every", "50"},
         with(1000, 3,
              [](SimulationOptions& o) {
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
        ASSERT_TRUE(parse(c.args, options)) << joined(c.args);
        const SimulationOptions& got = options.session;
        const SimulationOptions& want = c.expected;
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
        EXPECT_FALSE(options.help);
    }
}

TEST(SimulateOptions, RejectedCommandLines) {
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
        options.session.rateHz = 7;
        EXPECT_FALSE(parse(args, options)) << joined(args);
        EXPECT_EQ(options.session.rateHz, 7) << "a rejected command line leaves the options alone: " << joined(args);
    }
}

TEST(SimulateOptions, HelpNeedsNothingElse) {
    SimulateOptions options;
    ASSERT_TRUE(parse({"--help"}, options));
    EXPECT_TRUE(options.help);
    EXPECT_FALSE(parse({"--help", "--rate", "x"}, options));
}
