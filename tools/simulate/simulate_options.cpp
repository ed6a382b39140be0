/*
 * Reads the command line into a SimulateOptions and holds the usage text printed with it. Parsing
 * has two stages: a loop goes through the arguments from left to right and checks each value
 * against its own range, then a series of tests on the finished result refuses combinations that
 * do not belong together. Everything is collected in a local copy, and the caller's struct is
 * assigned just before each of the two returns of true. The second stage relies on zero meaning
 * "not given" for several fields, so the ranges in the loop and the later tests have to be changed
 * together.
 */
#include "tools/simulate/simulate_options.h"

#include <cmath>
#include <cstring>

#include "session/number_text.h"

// The limits quoted here are typed out, not built from the constants below, so a changed limit has
// to be changed in both places. The limits for jitter, stall length, cycle, burst and the shortest
// time behind are not mentioned in the text at all.
const char* const kSimulateUsage =
    "usage: corvelle-simulate --rate HZ --seconds S [--seed N] [--ppm X] [--jitter-us U]\n"
    "                         [--stall-every N --stall-ms M] [--backlog-share F]\n"
    "                         [--drop-every N | --drop-chance P] [--pause-every S] [--trace FILE]\n"
    "                         [--hand-speed C [--hand-speed-end C] [--hand-direction DEG]\n"
    "                          [--hand-path straight|sweeps|circles [--cycle-seconds T]]]\n"
    "                         [--behind-ms L (--behind-every S | --behind-at-end | both)\n"
    "                          [--behind-seconds D] [--burst-ms B]]\n"
    "  --rate HZ          the mouse's rate, 1 to 8000 (decimals allowed)\n"
    "  --seconds S        length of the session, up to 86400\n"
    "  --seed N           the random stream (default 1): the same seed gives the same session\n"
    "  --ppm X            the mouse's clock against the PC's, -10000 to 10000 (> 0: fast)\n"
    "  --jitter-us U      mean of the PC's exponential latency, in microseconds\n"
    "  --stall-every N    after every Nth report the PC holds everything for up to\n"
    "  --stall-ms M       M milliseconds, then hands it over at once\n"
    "  --backlog-share F  share of the time (0 to 0.9) in stretches of 100-400 ms in which the PC\n"
    "                     hands reports over slower than they come, then catches up\n"
    "  --drop-every N     every Nth beat starts a run of 1-3 beats the mouse does not send\n"
    "  --drop-chance P    or: each beat starts such a run with probability P (up to 0.5)\n"
    "  --pause-every S    the hand rests about every S seconds, longer than max(50 ms, 8 periods)\n"
    "  --trace FILE       write the trace to FILE (default or '-': standard output)\n"
    "A hand that moves the mouse (without one the mouse sends on every beat, motion unknown):\n"
    "  --hand-speed C     counts per second (up to 1000000; sweeps: each sweep's top speed); the\n"
    "                     mouse sends on a beat only when the hand crossed a whole count on either\n"
    "                     axis since its last report, with those counts; a beat left out keeps\n"
    "                     its counts for the next report; the hand stands still while it rests\n"
    "  --hand-speed-end C the speed at the session's end, reached steadily (default: the same)\n"
    "  --hand-direction DEG  0 right, 90 down, -360 to 360 (circles: the way they start)\n"
    "  --hand-path P      straight (default), sweeps (back and forth, from rest to rest) or circles\n"
    "  --cycle-seconds T  one sweep or one turn of a circle (default 0.5)\n"
    "A PC that falls behind for seconds and catches up, handing reports over in bursts:\n"
    "  --behind-ms L      delivery lags up to L milliseconds (each time 50-100 %, up to 1000)\n"
    "  --behind-every S   behind again about S seconds after catching up\n"
    "  --behind-at-end    the last time behind lasts to the session's end\n"
    "  --behind-seconds D each time about D seconds long, rise and catch-up included (default 2)\n"
    "  --burst-ms B       while behind, reports come in bursts about B ms apart (default 2)\n"
    "The trace is corvelle-replay's format (clock, report, update, snapshot lines); with a hand,\n"
    "each report line carries its dx and dy. The truth is one JSON line on standard output, or on\n"
    "standard error when the trace goes there:\n"
    "  {\"slots\":N,\"reports\":N,\"missed\":N,\"late\":N,\"idleGaps\":N}\n"
    "and with a hand or a PC behind also the beats the hand left empty, the late reports at the\n"
    "end and the longest lateness:\n"
    "  {... \"idleGaps\":N,\"empty\":N,\"lateAtEnd\":N,\"longestLateUs\":X}\n";

namespace {

// Ranges for the number parsers. Where the lower limit passed is 0 but zero itself makes no sense,
// the option's own branch adds a "> 0" test.
constexpr double kMaxRateHz = 8000;
constexpr double kMaxSeconds = 86400;
constexpr double kMaxPpm = 10000;
constexpr double kMaxJitterUs = 1e6;
constexpr double kMaxStallMs = 60000;
constexpr double kMaxBacklogShare = 0.9;
constexpr double kMaxDropChance = 0.5;
// Counts reports or beats, for --stall-every and --drop-every; --pause-every and --behind-every
// are times and use kMaxSeconds instead.
constexpr int64_t kMaxEvery = 1000000000;
constexpr double kMaxHandSpeed = 1e6;
constexpr double kMaxDirection = 360;
constexpr double kMinCycleSeconds = 0.01;
constexpr double kMaxCycleSeconds = 3600;
constexpr double kMaxLagMs = 1000;
constexpr double kMinBehindSeconds = 0.1;
constexpr double kMaxBurstMs = 1000;

// Compares the whole word, case included, so "Sweeps" is refused. `path` is written only on a
// match, and a null text, which the caller passes when the option is the last argument, fails
// before strcmp could read it.
bool parsePath(const char* text, HandPath& path) {
    if (text == nullptr) return false;
    if (std::strcmp(text, "straight") == 0) {
        path = HandPath::Straight;
    } else if (std::strcmp(text, "sweeps") == 0) {
        path = HandPath::Sweeps;
    } else if (std::strcmp(text, "circles") == 0) {
        path = HandPath::Circles;
    } else {
        return false;
    }
    return true;
}

}  // namespace

// The first bad argument ends the parse, so `problem` names the leftmost one, and combinations are
// tested only once every argument has been read. A repeated option is no error, and the later one
// wins: `--rate 125 --rate 1000` gives 1000.
bool parseSimulateOptions(int argc, const char* const* argv, SimulateOptions& options, std::string& problem) {
    SimulateOptions parsed;
    // Zero stands for "not given" here: neither option accepts it, so a zero left after the loop
    // means that the option was missing.
    parsed.session.rateHz = 0;  // both required
    parsed.session.seconds = 0;
    // These flags record that an option was typed where its value cannot tell: `--cycle-seconds
    // 0.5` gives the documented default and would otherwise look the same as no option at all.
    bool stallMsGiven = false;
    bool dropEveryGiven = false;
    bool dropChanceGiven = false;
    bool handDetailGiven = false;  // an option of the hand's other than its speed
    // Kept apart from handDetailGiven because a cycle has a second condition, a path that is not
    // straight.
    bool cycleGiven = false;
    bool behindDetailGiven = false;  // an option of the PC behind other than its lag
    for (int i = 1; i < argc; ++i) {
        const char* arg = argv[i];
        // The next argument is taken as the value whatever it looks like, which is what lets
        // `--ppm -50` work. It is null for the last argument, so each parser called below has to
        // answer false for null.
        const char* value = i + 1 < argc ? argv[i + 1] : nullptr;
        SimulationOptions& s = parsed.session;
        bool ok = true;
        if (std::strcmp(arg, "--help") == 0 || std::strcmp(arg, "-h") == 0) {
            // Reading goes on after --help, so an unknown option behind it is still an error. Like
            // --behind-at-end it takes no value, and `continue` skips the extra step at the end of
            // the loop.
            parsed.help = true;
            continue;
        } else if (std::strcmp(arg, "--behind-at-end") == 0) {
            s.behind.atEnd = true;
            continue;
        } else if (std::strcmp(arg, "--rate") == 0) {
            ok = parseDecimal(value, 1, kMaxRateHz, s.rateHz);
        } else if (std::strcmp(arg, "--seconds") == 0) {
            // A tiny length such as 0.0001 passes here; whether it holds a beat depends on the
            // rate and is tested after the loop.
            ok = parseDecimal(value, 0, kMaxSeconds, s.seconds) && s.seconds > 0;
        } else if (std::strcmp(arg, "--seed") == 0) {
            ok = parseCount(value, uint64_t{0}, UINT64_MAX, s.seed);
        } else if (std::strcmp(arg, "--ppm") == 0) {
            ok = parseDecimal(value, -kMaxPpm, kMaxPpm, s.ppm);
        } else if (std::strcmp(arg, "--jitter-us") == 0) {
            ok = parseDecimal(value, 0, kMaxJitterUs, s.jitterUs);
        } else if (std::strcmp(arg, "--stall-every") == 0) {
            // Starts at 1 because the pairing test below reads 0 as "no --stall-every".
            ok = parseCount(value, int64_t{1}, kMaxEvery, s.stallEvery);
        } else if (std::strcmp(arg, "--stall-ms") == 0) {
            ok = parseDecimal(value, 0, kMaxStallMs, s.stallMs) && s.stallMs > 0;
            stallMsGiven = true;
        } else if (std::strcmp(arg, "--backlog-share") == 0) {
            ok = parseDecimal(value, 0, kMaxBacklogShare, s.backlogShare);
        } else if (std::strcmp(arg, "--drop-every") == 0) {
            // Starts at 2: with 1, every beat would begin a run of beats that are not sent.
            ok = parseCount(value, int64_t{2}, kMaxEvery, s.dropEvery);
            dropEveryGiven = true;
        } else if (std::strcmp(arg, "--drop-chance") == 0) {
            ok = parseDecimal(value, 0, kMaxDropChance, s.dropChance);
            dropChanceGiven = true;
        } else if (std::strcmp(arg, "--pause-every") == 0) {
            ok = parseDecimal(value, 0, kMaxSeconds, s.pauseEvery) && s.pauseEvery > 0;
        } else if (std::strcmp(arg, "--hand-speed") == 0) {
            ok = parseDecimal(value, 0, kMaxHandSpeed, s.hand.speed) && s.hand.speed > 0;
        } else if (std::strcmp(arg, "--hand-speed-end") == 0) {
            // Zero is allowed here, unlike for --hand-speed: the hand may slow to a stop by the
            // end. A negative value is what main.cpp reads as "same as the start", and the range
            // keeps it from being typed.
            ok = parseDecimal(value, 0, kMaxHandSpeed, s.hand.speedEnd);
            handDetailGiven = true;
        } else if (std::strcmp(arg, "--hand-direction") == 0) {
            ok = parseDecimal(value, -kMaxDirection, kMaxDirection, s.hand.directionDeg);
            handDetailGiven = true;
        } else if (std::strcmp(arg, "--hand-path") == 0) {
            ok = parsePath(value, s.hand.path);
            handDetailGiven = true;
        } else if (std::strcmp(arg, "--cycle-seconds") == 0) {
            ok = parseDecimal(value, kMinCycleSeconds, kMaxCycleSeconds, s.hand.cycleSeconds);
            cycleGiven = true;
        } else if (std::strcmp(arg, "--behind-ms") == 0) {
            ok = parseDecimal(value, 0, kMaxLagMs, s.behind.lagMs) && s.behind.lagMs > 0;
        } else if (std::strcmp(arg, "--behind-every") == 0) {
            // Zero is refused because behindWhen below takes it to mean that the option was not
            // given.
            ok = parseDecimal(value, 0, kMaxSeconds, s.behind.everySeconds) && s.behind.everySeconds > 0;
        } else if (std::strcmp(arg, "--behind-seconds") == 0) {
            ok = parseDecimal(value, kMinBehindSeconds, kMaxSeconds, s.behind.seconds);
            behindDetailGiven = true;
        } else if (std::strcmp(arg, "--burst-ms") == 0) {
            ok = parseDecimal(value, 0, kMaxBurstMs, s.behind.burstMs) && s.behind.burstMs > 0;
            behindDetailGiven = true;
        } else if (std::strcmp(arg, "--trace") == 0) {
            // An empty path would mean standard output to main.cpp, so it is refused when typed;
            // "-" is the explicit way to ask for that and passes through unchanged.
            ok = value != nullptr && *value != '\0';
            if (ok) parsed.tracePath = value;
        } else {
            // Any argument that matches no option ends up here, stray words without dashes
            // included.
            problem = std::string("unknown option ") + arg;
            return false;
        }
        if (!ok) {
            // A value forgotten in the middle is reported as a bad one: `--rate --seconds 5`
            // complains about "--seconds" as the value for --rate. "Needs a value" appears only
            // when the option comes last.
            problem = value == nullptr ? std::string(arg) + " needs a value"
                                       : std::string("bad value for ") + arg + ": " + value;
            return false;
        }
        // Steps over the value just used, so that it is not read as an option.
        ++i;
    }
    // Has to come before the tests below: `--help` alone has no rate or length and must still
    // succeed.
    if (parsed.help) {
        options = parsed;
        return true;
    }
    const SimulationOptions& s = parsed.session;
    if (s.rateHz == 0 || s.seconds == 0) {
        problem = "--rate and --seconds are needed";
        return false;
    }
    // Rounds to the nearest whole beat: 1 Hz for 0.4 s gives 0 and is refused, while 0.5 s rounds
    // up to 1 and passes. The largest product, 8000 × 86400 = 691,200,000, is far within range.
    if (std::llround(s.rateHz * s.seconds) < 1) {
        problem = "the session holds no beat";
        return false;
    }
    // True when exactly one of the two was given; both or neither is fine.
    if ((s.stallEvery != 0) != stallMsGiven) {
        problem = "--stall-every and --stall-ms go together";
        return false;
    }
    if (dropEveryGiven && dropChanceGiven) {
        problem = "--drop-every and --drop-chance cannot be combined";
        return false;
    }
    if ((handDetailGiven || cycleGiven) && s.hand.speed == 0) {
        problem = "the hand's options need --hand-speed";
        return false;
    }
    // Straight is also the documented default, so --cycle-seconds without any --hand-path is
    // refused as well.
    if (cycleGiven && s.hand.path == HandPath::Straight) {
        problem = "--cycle-seconds needs --hand-path sweeps or circles";
        return false;
    }
    const bool behindWhen = s.behind.everySeconds > 0 || s.behind.atEnd;
    // Catches both halves of the pair: a lag with no time for it, and a time with no lag.
    // `--behind-ms 20` alone compares true with false and is refused; giving both --behind-every
    // and --behind-at-end with it is accepted.
    if ((s.behind.lagMs > 0) != behindWhen) {
        problem = "--behind-ms goes with --behind-every or --behind-at-end";
        return false;
    }
    if (behindDetailGiven && s.behind.lagMs == 0) {
        problem = "--behind-seconds and --burst-ms need --behind-ms";
        return false;
    }
    options = parsed;
    return true;
}
