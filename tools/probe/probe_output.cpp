/*
 * Turns the probe's command line into options and its measurements into single-line JSON objects.
 * Nothing here prints or keeps state between calls: the caller passes everything in and writes out
 * the returned strings, adding the line end itself. Label, link, throttle and snapshot formatting
 * comes from shared helpers, and the functions here join those pieces with commas and braces.
 */
#include "probe_output.h"

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "corvelle_version.h"
#include "session/snapshot_json.h"

const char* const kProbeUsage =
    "corvelle-probe " CORVELLE_VERSION_TEXT
    "\n"
    "usage: corvelle-probe [--seconds N] [--device I] [--foreground] [--trace FILE] [--summary]\n"
    "  --seconds N   print N one-second lines (1 to 86400, default 10)\n"
    "  --device I    measure listed device I instead of the automatic choice\n"
    "  --foreground  show a small window of the probe's own in front and measure while it is\n"
    "                there (Windows 11 22H2 and later coalesce background reports)\n"
    "  --trace FILE  record the session in FILE; corvelle-replay < FILE prints the same figures\n"
    "  --summary     print the session's summary line (missed and late reports) at the end\n";

const char* const kBackgroundWarning =
    "warning: Windows 11 (22H2 and later) coalesces the mouse reports of background programs to about "
    "125 a second and the probe is one: run it with --foreground to measure at the full rate\n";

namespace {

// Accepts plain decimal digits only and leaves value untouched on failure. The bounds must fit an
// int, since the result is narrowed after the range check.
bool parseInt(const char* text, long low, long high, int& value) {
    if (text == nullptr || *text == '\0') return false;
    // strtol sets errno on overflow but never clears it, so an older error would otherwise reject
    // a good number.
    errno = 0;
    char* end = nullptr;
    const long parsed = std::strtol(text, &end, 10);
    // The end check refuses "10s". The first-character check refuses " 5" and "+5", which strtol
    // itself would accept.
    if (errno != 0 || *end != '\0' || parsed < low || parsed > high || !(text[0] >= '0' && text[0] <= '9')) {
        return false;
    }
    value = static_cast<int>(parsed);
    return true;
}

}  // namespace

// Options are stored as they are met: a repeated one takes its last value, and after a false
// return the earlier ones remain set. --help does not end the parse, so an unknown argument after
// it still fails.
bool parseProbeOptions(int argc, const char* const* argv, ProbeOptions& options) {
    for (int i = 1; i < argc; ++i) {
        const char* arg = argv[i];
        // Null after the last argument, which the options that need a value refuse.
        const char* value = i + 1 < argc ? argv[i + 1] : nullptr;
        if (std::strcmp(arg, "--help") == 0 || std::strcmp(arg, "-h") == 0) {
            options.help = true;
        } else if (std::strcmp(arg, "--seconds") == 0) {
            if (!parseInt(value, 1, 86400, options.seconds)) return false;
            // Steps over the value just used; otherwise the 10 of "--seconds 10" would be read
            // next as an unknown option.
            ++i;
        } else if (std::strcmp(arg, "--device") == 0) {
            if (!parseInt(value, 0, 1000000, options.device)) return false;
            ++i;
        } else if (std::strcmp(arg, "--foreground") == 0) {
            options.foreground = true;
        } else if (std::strcmp(arg, "--trace") == 0) {
            if (value == nullptr || *value == '\0') return false;
            options.tracePath = value;
            ++i;
        } else if (std::strcmp(arg, "--summary") == 0) {
            options.summary = true;
        } else {
            return false;
        }
    }
    return true;
}

std::string deviceListJson(const std::vector<MouseDevice>& devices, int32_t selected,
                           const BackgroundThrottle& throttle) {
    std::string out = "{\"devices\":[";
    for (std::size_t i = 0; i < devices.size(); ++i) {
        const MouseDevice& device = devices[i];
        if (i > 0) out += ',';
        // The index is the position in the list, the same number that --device takes.
        out += "{\"index\":" + std::to_string(i);
        out += ",\"label\":" + jsonString(displayLabel(device));
        out += ",\"transport\":" + jsonString(device.transport);
        out += ",\"vendorId\":" + std::to_string(device.vendorId);
        out += ",\"productId\":" + std::to_string(device.productId);
        out += ",\"penalty\":" + std::to_string(device.penalty);
        // The std::string makes this a concatenation; two plain character pointers cannot be
        // added.
        out += std::string(",\"openable\":") + (device.openable ? "true" : "false");
        out += ',' + linkJsonFields(device.link) + '}';
    }
    out += "],\"selected\":" + std::to_string(selected);
    out += ",\"backgroundThrottle\":" + backgroundThrottleJson(throttle) + "}";
    return out;
}

// The two shares have the same type but are written in the opposite order to the parameters, so
// swapped arguments would compile unnoticed.
std::string probeSampleJson(const RateSnapshot& snapshot, std::optional<double> backgroundShare, double elapsedS,
                            std::optional<double> motionLimitedShare) {
    std::string out;
    appendSnapshotJson(out, snapshot);
    // Relies on the snapshot text ending in its brace with nothing after it, and on at least one
    // key before it, as a comma follows.
    out.pop_back();  // the closing brace: the probe's own keys go last
    char buffer[48];
    const auto appendShare = [&](const std::optional<double>& share) {
        if (share) {
            // to_chars ignores the locale, so the decimal mark is always a point as JSON requires.
            // It writes no terminator, hence the append up to end.ptr. With six significant
            // digits, one third becomes 0.333333.
            const auto end = std::to_chars(buffer, buffer + sizeof buffer, *share, std::chars_format::general, 6);
            out.append(buffer, end.ptr);
        } else {
            out += "null";
        }
    };
    out += ",\"motionLimitedShare\":";
    appendShare(motionLimitedShare);
    out += ",\"backgroundShare\":";
    appendShare(backgroundShare);
    out += ",\"elapsedS\":";
    // Nine significant digits keep fractions of a millisecond even after a day: 86400.1234567
    // becomes 86400.1235.
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, elapsedS, std::chars_format::general, 9);
    out.append(buffer, result.ptr);
    out += '}';
    return out;
}
