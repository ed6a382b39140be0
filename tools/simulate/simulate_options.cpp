#include "tools/simulate/simulate_options.h"

#include <cmath>
#include <cstring>

#include "session/number_text.h"

const char* const kSimulateUsage =
    "usage: corvelle-simulate --rate HZ --seconds S [--seed N] [--ppm X] [--jitter-us U]\n"
    "                         [--stall-every N --stall-ms M] [--backlog-share F]\n"
    "                         [--drop-every N | --drop-chance P] [--pause-every S] [--trace FILE]\n"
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
    "The trace is corvelle-replay's format (clock, report, update, snapshot lines). The truth is\n"
    "one JSON line on standard output, or on standard error when the trace goes there:\n"
    "  {\"slots\":N,\"reports\":N,\"missed\":N,\"late\":N,\"idleGaps\":N}\n";

namespace {

constexpr double kMaxRateHz = 8000;
constexpr double kMaxSeconds = 86400;
constexpr double kMaxPpm = 10000;
constexpr double kMaxJitterUs = 1e6;
constexpr double kMaxStallMs = 60000;
constexpr double kMaxBacklogShare = 0.9;
constexpr double kMaxDropChance = 0.5;
constexpr int64_t kMaxEvery = 1000000000;

}  // namespace

bool parseSimulateOptions(int argc, const char* const* argv, SimulateOptions& options, std::string& problem) {
    SimulateOptions parsed;
    parsed.session.rateHz = 0;  // both required
    parsed.session.seconds = 0;
    bool stallMsGiven = false;
    bool dropEveryGiven = false;
    bool dropChanceGiven = false;
    for (int i = 1; i < argc; ++i) {
        const char* arg = argv[i];
        const char* value = i + 1 < argc ? argv[i + 1] : nullptr;
        SimulationOptions& s = parsed.session;
        bool ok = true;
        if (std::strcmp(arg, "--help") == 0 || std::strcmp(arg, "-h") == 0) {
            parsed.help = true;
            continue;
        } else if (std::strcmp(arg, "--rate") == 0) {
            ok = parseDecimal(value, 1, kMaxRateHz, s.rateHz);
        } else if (std::strcmp(arg, "--seconds") == 0) {
            ok = parseDecimal(value, 0, kMaxSeconds, s.seconds) && s.seconds > 0;
        } else if (std::strcmp(arg, "--seed") == 0) {
            ok = parseCount(value, uint64_t{0}, UINT64_MAX, s.seed);
        } else if (std::strcmp(arg, "--ppm") == 0) {
            ok = parseDecimal(value, -kMaxPpm, kMaxPpm, s.ppm);
        } else if (std::strcmp(arg, "--jitter-us") == 0) {
            ok = parseDecimal(value, 0, kMaxJitterUs, s.jitterUs);
        } else if (std::strcmp(arg, "--stall-every") == 0) {
            ok = parseCount(value, int64_t{1}, kMaxEvery, s.stallEvery);
        } else if (std::strcmp(arg, "--stall-ms") == 0) {
            ok = parseDecimal(value, 0, kMaxStallMs, s.stallMs) && s.stallMs > 0;
            stallMsGiven = true;
        } else if (std::strcmp(arg, "--backlog-share") == 0) {
            ok = parseDecimal(value, 0, kMaxBacklogShare, s.backlogShare);
        } else if (std::strcmp(arg, "--drop-every") == 0) {
            ok = parseCount(value, int64_t{2}, kMaxEvery, s.dropEvery);
            dropEveryGiven = true;
        } else if (std::strcmp(arg, "--drop-chance") == 0) {
            ok = parseDecimal(value, 0, kMaxDropChance, s.dropChance);
            dropChanceGiven = true;
        } else if (std::strcmp(arg, "--pause-every") == 0) {
            ok = parseDecimal(value, 0, kMaxSeconds, s.pauseEvery) && s.pauseEvery > 0;
        } else if (std::strcmp(arg, "--trace") == 0) {
            ok = value != nullptr && *value != '\0';
            if (ok) parsed.tracePath = value;
        } else {
            problem = std::string("unknown option ") + arg;
            return false;
        }
        if (!ok) {
            problem = value == nullptr ? std::string(arg) + " needs a value"
                                       : std::string("bad value for ") + arg + ": " + value;
            return false;
        }
        ++i;
    }
    if (parsed.help) {
        options = parsed;
        return true;
    }
    const SimulationOptions& s = parsed.session;
    if (s.rateHz == 0 || s.seconds == 0) {
        problem = "--rate and --seconds are needed";
        return false;
    }
    if (std::llround(s.rateHz * s.seconds) < 1) {
        problem = "the session holds no beat";
        return false;
    }
    if ((s.stallEvery != 0) != stallMsGiven) {
        problem = "--stall-every and --stall-ms go together";
        return false;
    }
    if (dropEveryGiven && dropChanceGiven) {
        problem = "--drop-every and --drop-chance cannot be combined";
        return false;
    }
    options = parsed;
    return true;
}
