/*
 * Feeds arbitrary bytes to the trace reader, the device naming rules and the two command-line
 * parsers, and aborts through require as soon as a result breaks a stated property. A trace drives
 * an engine and a session summary side by side, with the engine's time taken from the trace's own
 * clock lines through traceNowNs. Device names go from lines to UTF-16 units and through toUtf8,
 * while the small decoders here work out the expected code points separately. Command lines become
 * an argv, and the option ranges are checked only when the parser accepts them.
 */
#include "tests/fuzz/fuzz_targets.h"

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "engine/rate_analyzer.h"
#include "input/device_naming.h"
#include "input/mouse_device.h"
#include "input/text_conversion.h"
#include "session/trace_format.h"
#include "session/session_summary.h"
#include "session/snapshot_json.h"
#include "tests/harness/inject/inject_options.h"
#include "tests/harness/inject/inject_plan.h"
#include "tools/probe/probe_output.h"

namespace {

// Prints the broken property and aborts instead of using assert, so the checks also run in builds
// that define NDEBUG, and libFuzzer records the input as a crash.
void require(bool condition, const char* what) {
    if (!condition) {
        std::fprintf(stderr, "fuzz property violated: %s\n", what);
        std::abort();
    }
}

// Cuts at '\n' only: a '\r' or a zero byte stays in its line. What follows the last '\n' is a line
// too, so even no bytes at all give one empty line, and "a\n" gives "a" and an empty line.
std::vector<std::string> splitLines(const uint8_t* data, std::size_t size) {
    std::vector<std::string> lines;
    std::string line;
    for (std::size_t i = 0; i < size; ++i) {
        if (data[i] == '\n') {
            lines.push_back(line);
            line.clear();
        } else {
            line += static_cast<char>(data[i]);
        }
    }
    lines.push_back(line);
    return lines;
}

// Decodes the well-formed UTF-8 sequence at text[at] (no stray continuation byte, no overlong
// form, no surrogate, nothing above U+10FFFF); false for anything else.
bool decodeUtf8At(const std::string& text, std::size_t at, uint32_t& cp, std::size_t& length) {
    // The caller keeps at below text.size(). On false, cp and length may already hold partial
    // values, so they must not be used.
    const unsigned char lead = static_cast<unsigned char>(text[at]);
    if (lead < 0x80) {
        length = 1;
        cp = lead;
        return true;
    } else if ((lead & 0xE0) == 0xC0) {
        length = 2;
        cp = lead & 0x1F;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3;
        cp = lead & 0x0F;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4;
        cp = lead & 0x07;
    } else {
        return false;
    }
    // A sequence cut off by the end of the text is refused before its missing bytes are read.
    if (at + length > text.size()) return false;
    for (std::size_t k = 1; k < length; ++k) {
        const unsigned char next = static_cast<unsigned char>(text[at + k]);
        if ((next & 0xC0) != 0x80) return false;
        // A continuation byte adds six bits: E2 82 AC starts with 0x02, becomes 0x82, then 0x20AC.
        cp = (cp << 6) | (next & 0x3F);
    }
    // Indexed by length: the least code point that needs that many bytes. C0 80 has the right bit
    // patterns but decodes to 0, below 0x80, so it is refused as overlong; F4 90 80 80 gives
    // 0x110000 and fails the upper limit.
    const uint32_t smallest[5] = {0, 0, 0x80, 0x800, 0x10000};
    return cp >= smallest[length] && cp <= 0x10FFFF && !(cp >= 0xD800 && cp <= 0xDFFF);
}

// Appends to codePoints without clearing it and stops at the first bad sequence, leaving what was
// decoded before it. Empty text counts as well formed.
bool decodeUtf8(const std::string& text, std::vector<uint32_t>& codePoints) {
    for (std::size_t i = 0; i < text.size();) {
        uint32_t cp;
        std::size_t length;
        if (!decodeUtf8At(text, i, cp, length)) return false;
        codePoints.push_back(cp);
        i += length;
    }
    return true;
}

// One line of a seed as the UTF-16 units a system call would hand over: a UTF-8 sequence
// becomes its units, "\uXXXX" any unit (a lone surrogate too), any other byte stands for itself.
std::vector<uint16_t> unitsOfLine(const std::string& text) {
    std::vector<uint16_t> units;
    for (std::size_t i = 0; i < text.size();) {
        // An escape needs all six characters; a shorter or non-hex one falls through, and its
        // backslash is taken as an ordinary character.
        if (text.compare(i, 2, "\\u") == 0 && i + 6 <= text.size()) {
            const std::string digits = text.substr(i + 2, 4);
            // Checked first because std::stoul throws when it finds no digits and would accept a
            // sign, leading spaces or a number that is only partly valid.
            if (digits.find_first_not_of("0123456789abcdefABCDEF") == std::string::npos) {
                units.push_back(static_cast<uint16_t>(std::stoul(digits, nullptr, 16)));
                i += 6;
                continue;
            }
        }
        uint32_t cp;
        std::size_t length;
        // A byte that starts no valid sequence, such as a lone FF, becomes the unit 0x00FF. Both
        // variables are set again because the failed decoding may have changed them, and a length
        // of 1 lets the next byte be tried on its own.
        if (!decodeUtf8At(text, i, cp, length)) {
            cp = static_cast<unsigned char>(text[i]);
            length = 1;
        }
        if (cp >= 0x10000) {
            // U+1F600 less 0x10000 is 0xF600: its upper ten bits, 0x3D, give D83D, and its lower
            // ten, 0x200, give DE00.
            units.push_back(static_cast<uint16_t>(0xD800 + ((cp - 0x10000) >> 10)));
            units.push_back(static_cast<uint16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF)));
        } else {
            units.push_back(static_cast<uint16_t>(cp));
        }
        i += length;
    }
    return units;
}

bool isUtf8(const std::string& text) {
    std::vector<uint32_t> ignored;
    return decodeUtf8(text, ignored);
}

// What the system's conversion makes of UTF-16 units: pairs joined, a lone surrogate U+FFFD.
std::vector<uint32_t> codePointsOfUtf16(const std::vector<uint16_t>& units) {
    std::vector<uint32_t> out;
    for (std::size_t i = 0; i < units.size(); ++i) {
        const uint32_t unit = units[i];
        // The bound on i + 1 is tested before the next unit is read. D83D DE00 joins to 0x10000 +
        // 0xF400 + 0x200 = 0x1F600, and the extra ++i keeps the low half from being counted again
        // as a lone surrogate.
        if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < units.size() && units[i + 1] >= 0xDC00 &&
            units[i + 1] <= 0xDFFF) {
            out.push_back(0x10000 + ((unit - 0xD800) << 10) + (units[i + 1] - 0xDC00));
            ++i;
        } else if (unit >= 0xD800 && unit <= 0xDFFF) {
            // A high half with no low half after it, or a low half by itself. Just this unit is
            // replaced, so D800 D800 DC00 gives U+FFFD and then U+10000.
            out.push_back(0xFFFD);
        } else {
            out.push_back(unit);
        }
    }
    return out;
}

// The engine's time in fuzzTraceLines, set by the trace's clock lines rather than a real clock, so
// a failing input can be replayed. It is one variable for the whole process, so two traces must
// not run at once.
int64_t traceNowNs = 0;
int64_t traceClock() {
    return traceNowNs;
}

// The summary's verdicts stay within what the session can hold: no negative count, each report
// at most once late, unresolved or throttled, and no more missed reports than beats in the
// session's span. Lateness is a report's own, against its beat, not an interval's: the first
// report can be late like any other (a PC behind from the first report on makes every report
// late), so the bound is one per report.
void checkSummary(const SessionSummary& summary) {
    const SessionFigures f = summary.figures();
    require(f.missedReports >= 0 && f.lateReports >= 0 && f.unresolvedReports >= 0 && f.throttledReports >= 0 &&
                f.idleGaps >= 0,
            "no negative count");
    require(f.lateReports + f.unresolvedReports + f.throttledReports <= f.reports,
            "each report late, unresolved or throttled at most once");
    // Intervals in the span plus the beat that opens it: 0.019 s at a 1000 µs period is 19 + 1 =
    // 20 beats. Without a period the bound is 0, so no report may count as missed.
    const double beats = f.periodUs > 0 ? f.seconds * 1e6 / f.periodUs + 1 : 0.0;
    // The factor leaves room for floating-point rounding in the division above.
    require(static_cast<double>(f.missedReports) <= beats * (1 + 1e-9),
            "no more missed reports than beats in the span");
}

}  // namespace

void fuzzTraceLines(const uint8_t* data, std::size_t size) {
    // Goes back to 0 before the engine is built, so that no time from the previous input reaches
    // it.
    traceNowNs = 0;
    RateAnalyzer engine(traceClock);
    SessionSummary summary;
    SessionContext notes;  // the input note decides which background reports were throttled
    std::string json;
    readTrace(reinterpret_cast<const char*>(data), size, notes, [&](const TraceEntry& entry) {
        const TraceLine& line = entry.line;
        require((line.command == TraceCommand::Invalid) == (line.error != nullptr),
                "an invalid line, and only one, carries an error");
        switch (line.command) {
        case TraceCommand::Clock:
        case TraceCommand::Report: {
            // The numbers read are the numbers written: print them back and parse that again.
            const char* word = line.command == TraceCommand::Clock ? "clock" : "report";
            // The longest text is a report with motion: 6 for the word, 21 for the time, 12 each
            // for dx and dy and 2 for the flag, 53 characters in all. It fits, so n is the true
            // length of the text.
            char again[96];
            int n = std::snprintf(again, sizeof again, "%s %" PRId64, word, line.value);
            if (line.motion.known) {
                n += std::snprintf(again + n, sizeof again - static_cast<std::size_t>(n), " %" PRId32 " %" PRId32 " %d",
                                   line.motion.dx, line.motion.dy, line.background ? 1 : 0);
            } else if (line.background) {
                // The dashes stand for the unknown motion and keep the background flag in the same
                // field as when the motion is known.
                n += std::snprintf(again + n, sizeof again - static_cast<std::size_t>(n), " - - 1");
            }
            const TraceLine reread = parseTraceLine(again, static_cast<std::size_t>(n));
            require(reread.command == line.command && reread.value == line.value &&
                        reread.motion.known == line.motion.known && reread.motion.dx == line.motion.dx &&
                        reread.motion.dy == line.motion.dy && reread.background == line.background,
                    "a parsed line reads back the same");
            if (line.command == TraceCommand::Clock) {
                // Holds for the engine calls that follow; the summary is given no clock.
                traceNowNs = line.value;
            } else {
                engine.addReport(line.value);
                // The throttled verdict uses the notes as they stand when this line is reached.
                summary.addReport(line.value, line.motion, sessionReportThrottled(notes, line.background));
            }
            break;
        }
        case TraceCommand::Update:
            engine.update();
            break;
        case TraceCommand::Reset:
            engine.reset();
            // Checked before the reset discards the figures; the call after readTrace covers the
            // reports since the last reset.
            checkSummary(summary);
            summary.reset();
            break;
        case TraceCommand::Snapshot: {
            const RateSnapshot snapshot = engine.snapshot();
            require(snapshot.history.size() <= 600, "at most 600 history samples");
            // appendSnapshotJson adds to the string, which outlives the callback, so the previous
            // snapshot's text has to go first.
            json.clear();
            appendSnapshotJson(json, snapshot);
            // The empty test comes first because front() and back() are undefined on an empty
            // string.
            require(!json.empty() && json.front() == '{' && json.back() == '}', "one JSON object");
            break;
        }
        case TraceCommand::Skip:
            if (entry.note == TraceNote::Input) {
                // What was read is what its line says: written again, it reads back the same.
                const std::string again = inputNoteLine(notes.input);
                SessionContext reread;
                require(readInputNote(again.data(), again.size(), reread), "a written input note reads back");
                require(
                    reread.input.windowsBuild == notes.input.windowsBuild &&
                        backgroundThrottleJson(reread.input.throttle) == backgroundThrottleJson(notes.input.throttle) &&
                        reread.input.link.speed == notes.input.link.speed &&
                        reread.input.link.bInterval == notes.input.link.bInterval,
                    "an input note reads back the same");
            }
            // A skipped line passes the same checks as an invalid one: neither may carry a value,
            // a motion or the background flag.
            [[fallthrough]];
        case TraceCommand::Invalid:
            require(line.value == 0, "no value without a number");
            require(!line.motion.known && !line.background, "no motion without a report");
            break;
        }
        return true;
    });
    checkSummary(summary);
}

void fuzzDeviceNaming(const uint8_t* data, std::size_t size) {
    // Lines: interface name, HID product string, HID manufacturer string, device-tree name.
    const std::vector<std::string> lines = splitLines(data, size);
    std::vector<uint16_t> units[4];
    // Missing lines leave their fields empty and lines past the fourth are ignored.
    for (std::size_t f = 0; f < 4 && f < lines.size(); ++f) units[f] = unitsOfLine(lines[f]);
    std::wstring fields[4];
    for (std::size_t f = 0; f < 4; ++f) {
        // One wchar_t per unit, whatever its width: where wchar_t has 32 bits, a surrogate pair
        // still arrives as two elements, as on Windows, and toUtf8 has to join it.
        fields[f].assign(units[f].begin(), units[f].end());
        std::vector<uint32_t> decoded;
        const std::string utf8 = toUtf8(fields[f]);
        // This call also fills decoded for the comparison below, so it has to come first.
        require(decodeUtf8(utf8, decoded), "toUtf8 gives well-formed UTF-8");
        require(decoded == codePointsOfUtf16(units[f]), "toUtf8 keeps every character");
    }
    DeviceFacts facts;
    facts.interfaceName = fields[0];
    facts.hidProduct = fields[1];
    facts.hidManufacturer = fields[2];
    facts.treeName = fields[3];

    const MouseDevice device = describeDevice(facts);
    require(device.transport == "USB" || device.transport == "Bluetooth" || device.transport == "I2C" ||
                device.transport == "ACPI",
            "a known transport");
    require(device.penalty == 0 || device.penalty == kTouchpadPenalty, "penalty 0 or -800");
    require(device.manufacturer.empty() || !device.product.empty(), "no manufacturer without a product");
    require(isUtf8(device.product) && isUtf8(device.manufacturer), "names in UTF-8");

    const std::string label = displayLabel(device);
    require(!label.empty() && isUtf8(label), "a non-empty UTF-8 label");
    // The size is tested first, so size() - 1 cannot wrap round.
    require(label.size() >= 3 && label.compare(label.size() - 1, 1, "]") == 0, "the label ends with the transport");

    const std::wstring instance = instanceIdFromInterfaceName(facts.interfaceName);
    require(instance.find(L'#') == std::wstring::npos, "no '#' left in an instance id");
    require(instance.size() <= facts.interfaceName.size(), "an instance id is never longer");

    const std::string json = deviceListJson({device}, 0);
    for (const char c : json) {
        require(static_cast<unsigned char>(c) >= 0x20, "no raw control character in JSON");
    }
    logDeviceMatch(0, facts, device);  // formats nothing unless the log marker exists
}

// The arguments, one per line, after the program's name.
std::vector<const char*> argumentsOf(const std::vector<std::string>& lines, const char* program) {
    // The pointers borrow the text of lines, so lines must outlive the result and stay unchanged.
    // No null pointer closes the list, so a parser has to stop at argc, and a zero byte inside a
    // line ends that argument early.
    std::vector<const char*> argv = {program};
    for (const std::string& line : lines) argv.push_back(line.c_str());
    return argv;
}

void fuzzProbeCommandLine(const uint8_t* data, std::size_t size) {
    const std::vector<std::string> lines = splitLines(data, size);
    const std::vector<const char*> argv = argumentsOf(lines, "corvelle-probe");
    ProbeOptions options;
    // A refused command line is a normal outcome with nothing to check.
    if (parseProbeOptions(static_cast<int>(argv.size()), argv.data(), options)) {
        require(options.seconds >= 1 && options.seconds <= 86400, "seconds within 1..86400");
        require(options.device >= -1 && options.device <= 1000000, "device -1 or a listed index");
    }
}

void fuzzInjectCommandLine(const uint8_t* data, std::size_t size) {
    const std::vector<std::string> lines = splitLines(data, size);
    const std::vector<const char*> argv = argumentsOf(lines, "corvelle-inject");
    InjectOptions options;
    // The parser accepts help before it checks the required options and their combinations, so the
    // properties below need not hold for it.
    if (!parseInjectOptions(static_cast<int>(argv.size()), argv.data(), options) || options.help) return;
    require(options.rateHz >= 1 && options.rateHz <= 8000, "rate within 1..8000 Hz");
    require(options.seconds > 0 && options.seconds <= 86400, "seconds within 0..86400");
    require(options.skipEvery == 0 || options.skipEvery >= 2, "no skipping of every report");
    require((options.lateEvery == 0) == (options.lateUs == 0), "late reports with a lateness");
    // At 8000 Hz the period is 125 µs: 124 gives 992000 and passes, 125 gives exactly 1e6 and does
    // not.
    require(options.lateUs * options.rateHz < 1e6, "lateness under one period");
    const int64_t count = reportCount(options);
    require(count >= 1 && count <= int64_t{8000} * 86400, "a stream of 1 to 8000 x 86400 reports");

    // The schedule at its ends and around the skipped and late reports: deadlines rise.
    const int64_t kTicksPerSecond = 10000000;  // the usual performance-counter frequency
    // An option that is off puts -1 and 0 in the list, and a count of 1 also puts in -1. The loop
    // passes over negative entries, and a repeated one just repeats its checks.
    const int64_t probes[] = {
        0, 1, options.skipEvery - 1, options.skipEvery, options.lateEvery - 1, options.lateEvery, count - 2, count - 1};
    for (const int64_t index : probes) {
        // A report is compared with the next one, so its index needs a successor: count - 2 covers
        // the last pair, and a stream of one report has no pair.
        if (index < 0 || index + 1 >= count) continue;
        // At 8000 Hz, the highest rate, one period is 10000000 / 8000 = 1250 ticks, far more than
        // rounding to whole ticks could hide.
        require(deadlineTicks(index + 1, options.rateHz, kTicksPerSecond) >
                    deadlineTicks(index, options.rateHz, kTicksPerSecond),
                "deadlines rise report by report");
        require(!(isSkipped(options, index) && isLate(options, index)), "a report is skipped or late, not both");
    }
    InjectSummary summary;
    // Filled in as for a stream with nothing left out: slots count from 0, so the last one is
    // count - 1.
    summary.sent = count;
    summary.lastSlot = count - 1;
    summary.seconds = options.seconds;
    const std::string json = injectSummaryJson(summary);
    require(json.front() == '{' && json.back() == '}', "one JSON object");
}
