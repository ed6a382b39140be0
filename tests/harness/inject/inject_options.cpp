/*
 * Reads the injector's command line into InjectOptions and holds the usage text. The options are
 * gathered in a local copy: a value is held to its own range as it is read, and the rules that
 * link several options are checked after the loop, when their order on the command line no longer
 * matters. The caller's options are written only on success.
 */
#include "tests/harness/inject/inject_options.h"

#include <cstring>

#include "session/number_text.h"
#include "tests/harness/inject/inject_plan.h"

// The limits stand here as plain text, so a change to the constants below has to be made here too.
const char* const kInjectUsage =
    "usage: corvelle-inject --rate HZ --seconds S [--skip-every N] [--late-every N --late-us U]\n"
    "                       [--group N] [--move N]\n"
    "  --rate HZ        reports per second, 1 to 8000 (decimals allowed)\n"
    "  --seconds S      length of the stream, up to 86400 (decimals allowed)\n"
    "  --skip-every N   leave out every Nth report (N >= 2): a mouse that misses reports\n"
    "  --late-every N   send every Nth report late (N >= 2) and the next one on time:\n"
    "  --late-us U      U microseconds after its deadline, U under one period\n"
    "  --group N        send the reports N at a time (1 to 64), each group in one SendInput call\n"
    "                   when its last report is due: a PC that hands reports over in bursts,\n"
    "                   with N times fewer calls (at 8000 Hz Wine falls behind one call a report)\n"
    "  --move N         each report moves N counts (0 to 1000) to the right: a hand moving\n"
    "                   slowly (1) or fast (several); the pointer stops at the screen's edge\n"
    "Each report is a relative mouse move, of (0, 0) unless --move, sent with SendInput at its\n"
    "own absolute deadline. At the end one JSON line:\n"
    "  {\"sent\":N,\"skipped\":N,\"late\":N,\"seconds\":S,\"rateHz\":R}\n"
    "On Windows injected input carries no device handle, so a program that measures one chosen\n"
    "mouse never sees it: this tool only serves under Wine, where the input comes from Wine's\n"
    "mouse.\n";

namespace {

const double kMaxRateHz = 8000;
const double kMaxSeconds = 86400;
// Also caps the microseconds of --late-us, which the period then limits further.
const int64_t kMaxEvery = 1000000000;
const int64_t kMaxGroup = 64;
const int64_t kMaxMove = 1000;

}  // namespace

// On false the caller's options stay as they were. A repeated option takes its last value.
bool parseInjectOptions(int argc, const char* const* argv, InjectOptions& options) {
    InjectOptions parsed;
    bool lateUsGiven = false;
    for (int i = 1; i < argc; ++i) {
        const char* arg = argv[i];
        // Null when the option is the last argument, so argv[argc] is not read.
        const char* value = i + 1 < argc ? argv[i + 1] : nullptr;
        bool ok = true;
        if (std::strcmp(arg, "--help") == 0 || std::strcmp(arg, "-h") == 0) {
            // Takes no value, so the extra ++i below is passed over. The loop goes on, and a bad
            // argument after --help still gives false.
            parsed.help = true;
            continue;
        } else if (std::strcmp(arg, "--rate") == 0) {
            ok = parseDecimal(value, 1, kMaxRateHz, parsed.rateHz);
        } else if (std::strcmp(arg, "--seconds") == 0) {
            // The range passed starts at 0, so the second test is what refuses a length of zero.
            ok = parseDecimal(value, 0, kMaxSeconds, parsed.seconds) && parsed.seconds > 0;
        } else if (std::strcmp(arg, "--skip-every") == 0) {
            ok = parseCount(value, 2, kMaxEvery, parsed.skipEvery);
        } else if (std::strcmp(arg, "--late-every") == 0) {
            ok = parseCount(value, 2, kMaxEvery, parsed.lateEvery);
        } else if (std::strcmp(arg, "--group") == 0) {
            ok = parseCount(value, 1, kMaxGroup, parsed.group);
        } else if (std::strcmp(arg, "--move") == 0) {
            ok = parseCount(value, 0, kMaxMove, parsed.move);
        } else if (std::strcmp(arg, "--late-us") == 0) {
            ok = parseCount(value, 1, kMaxEvery, parsed.lateUs);
            lateUsGiven = true;
        } else {
            ok = false;
        }
        if (!ok) return false;
        // Steps over the value; the loop's own ++i then reaches the next option. With --rate 1000
        // --seconds 2, i goes from 1 to 3.
        ++i;
    }
    if (parsed.help) {
        options = parsed;
        return true;
    }
    // Neither option accepts 0, so 0 means it was not given.
    if (parsed.rateHz == 0 || parsed.seconds == 0) return false;
    if (reportCount(parsed) < 1) return false;
    // --late-every and --late-us are accepted only together.
    if ((parsed.lateEvery != 0) != lateUsGiven) return false;
    if (parsed.group > 1 && parsed.lateEvery != 0) return false;  // a late report in a burst: no meaning
    // Whole microseconds under one period: at 8000 Hz up to 124 µs.
    if (lateUsGiven && static_cast<double>(parsed.lateUs) >= 1e6 / parsed.rateHz) return false;
    options = parsed;
    return true;
}
