/*
 * Turns session results and trace lines into text and reads that text back. The write side appends
 * JSON figures, comment lines that start with '#', and "report" and "clock" lines. The read side
 * goes through one path: both readTrace overloads feed a LineSplitter, which hands each whole line
 * to readEntry, and that calls parseTraceLine and then, for skipped lines, the note readers. Notes
 * found on the way fill the caller's SessionContext, which summaryJson and sessionReportThrottled
 * take as input. Writers and readers lean on the same prefix constants and field order, so a
 * change on one side needs the same change on the other.
 */
#include "session/trace_format.h"

#include <charconv>
#include <cstdio>
#include <cstring>
#include <optional>

namespace {

// These texts are both written and matched byte for byte, spaces and commas included. Changing one
// means that traces already saved with the old text no longer have their note recognised; their
// lines are then skipped as plain comments.
constexpr const char* kHeaderStart = "# corvelle-probe ";
constexpr const char* kDashboardHeaderStart = "# Corvelle ";  // a session the dashboard saved
constexpr const char* kDeviceKey = ", device: ";
constexpr const char* kBackgroundStart = "# background reports: ";
constexpr const char* kInputStart = "# input: windows build ";
constexpr const char* kThrottleKey = ", background throttle ";
constexpr const char* kLinkKey = ", link ";
constexpr const char* kMarkedTail = ", throttled reports marked";

// The comma is decided by the last character: none right after an opening brace, one everywhere
// else. So `out` must not be empty, and a value must be appended before the next key. The key goes
// in unescaped, which suits the plain literals used here.
void appendKey(std::string& out, const char* key) {
    if (out.back() != '{') out += ',';
    out += '"';
    out += key;
    out += "\":";
}

// Shortest text that reads back as the same double: exact for whole nanoseconds in µs or s.
void appendExact(std::string& out, double value) {
    // Without a precision, to_chars picks the shorter of fixed and exponent form, so 125.0 becomes
    // 125 and 1000000.0 becomes 1e+06; both are valid JSON numbers.
    char buf[40];
    const auto res = std::to_chars(buf, buf + sizeof buf, value);
    out.append(buf, res.ptr);
}

// Nine significant digits, for rates and shares where the full double is not needed: 1000.0 / 3 is
// written as 333.333333. Not meant for values that must read back exactly; those go through
// appendExact.
void appendNine(std::string& out, double value) {
    char buf[40];
    const auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::general, 9);
    out.append(buf, res.ptr);
}

void appendInt(std::string& out, int64_t value) {
    char buf[24];
    const auto res = std::to_chars(buf, buf + sizeof buf, value);
    out.append(buf, res.ptr);
}

// A figure the session may not know: null then.
void appendNineOrNull(std::string& out, const std::optional<double>& value) {
    if (value) {
        appendNine(out, *value);
    } else {
        out += "null";
    }
}

void appendExactOrNull(std::string& out, const std::optional<double>& value) {
    if (value) {
        appendExact(out, *value);
    } else {
        out += "null";
    }
}

void appendIntOrNull(std::string& out, const std::optional<int64_t>& value) {
    if (value) {
        appendInt(out, *value);
    } else {
        out += "null";
    }
}

// The length is compared first, so memcmp does not read past a line shorter than the prefix. The
// text needs no terminating zero.
bool startsWith(const char* text, std::size_t length, const char* prefix) {
    const std::size_t n = std::strlen(prefix);
    return length >= n && std::memcmp(text, prefix, n) == 0;
}

// Strict non-negative decimal, no sign, at least one digit.
bool readCount(const char*& p, const char* end, int64_t& value) {
    const auto res = std::from_chars(p, end, value);
    // from_chars takes a minus sign for a signed type, so "-0" would pass as 0 on its value alone;
    // the test of *p refuses it. At the end of the text from_chars reports an error first, so *p
    // is not read there.
    if (res.ec != std::errc() || res.ptr == p || *p == '-' || value < 0) return false;
    p = res.ptr;
    return true;
}

// The input note's pieces, each strictly as written: false for anything else.
bool readText(const char*& p, const char* end, const char* text) {
    const std::size_t n = std::strlen(text);
    if (static_cast<std::size_t>(end - p) < n || std::memcmp(p, text, n) != 0) return false;
    p += n;
    return true;
}

bool readNull(const char*& p, const char* end) {
    return readText(p, end, "null");
}

// A 32-bit value or null.
bool readOptionalValue(const char*& p, const char* end, std::optional<uint32_t>& value) {
    if (readNull(p, end)) {
        value.reset();
        return true;
    }
    uint32_t read = 0;
    const auto res = std::from_chars(p, end, read);
    if (res.ec != std::errc() || res.ptr == p) return false;
    p = res.ptr;
    value = read;
    return true;
}

// One `"key":value` pair without blanks, as the strict form demands. The && chain stops at the
// first piece that does not match, with p left wherever it got to; the caller then gives up on the
// whole line.
bool readField(const char*& p, const char* end, const char* key, std::optional<uint32_t>& value) {
    return readText(p, end, "\"") && readText(p, end, key) && readText(p, end, "\":") &&
           readOptionalValue(p, end, value);
}

// backgroundThrottleJson's text: null, or the four values in their order.
bool readThrottle(const char*& p, const char* end, BackgroundThrottle& throttle) {
    if (readNull(p, end)) return true;  // no value present
    return readText(p, end, "{") && readField(p, end, "enabled", throttle.enabled) && readText(p, end, ",") &&
           readField(p, end, "forced", throttle.forced) && readText(p, end, ",") &&
           readField(p, end, "durationMs", throttle.durationMs) && readText(p, end, ",") &&
           readField(p, end, "leewayMs", throttle.leewayMs) && readText(p, end, "}");
}

// linkJsonFields' text in braces. The ceiling follows from the rest: checked to be a number or
// null, not kept.
bool readLink(const char*& p, const char* end, UsbLink& link) {
    if (!readText(p, end, "{\"linkSpeed\":")) return false;
    if (!readNull(p, end)) {
        if (!readText(p, end, "\"")) return false;
        // The speed name runs up to the next quote, with no escapes handled. A name that
        // usbSpeedFromName does not know refuses the whole note rather than passing for an unknown
        // speed, which is written as null.
        const char* close = static_cast<const char*>(std::memchr(p, '"', static_cast<std::size_t>(end - p)));
        if (close == nullptr) return false;
        link.speed = usbSpeedFromName(std::string(p, close));
        if (!link.speed) return false;
        p = close + 1;
    }
    if (!readText(p, end, ",\"bInterval\":") || !readOptionalValue(p, end, link.bInterval)) return false;
    if (!readText(p, end, ",\"ceilingHz\":")) return false;
    if (!readNull(p, end)) {
        double ceiling = 0;
        const auto res = std::from_chars(p, end, ceiling);
        if (res.ec != std::errc() || res.ptr == p || *p == '-') return false;
        p = res.ptr;
    }
    // For a link with nothing known the accepted text is
    // {"linkSpeed":null,"bInterval":null,"ceilingHz":null}; keys in another order or an added key
    // fail.
    return readText(p, end, "}");
}

}  // namespace

// Returns the text with its surrounding quotes, ready to stand as a JSON value. Quote, backslash
// and control bytes are escaped; the input is not checked to be valid UTF-8.
std::string jsonString(const std::string& utf8) {
    std::string out = "\"";
    for (const char c : utf8) {
        // The unsigned copy matters where char is signed: a UTF-8 byte such as 0xC3 would be -61
        // there, count as below 0x20 and be escaped as a control byte.
        const unsigned char byte = static_cast<unsigned char>(c);
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        default:
            if (byte < 0x20 || byte == 0x7F) {
                char escaped[8];
                std::snprintf(escaped, sizeof escaped, "\\u%04x", byte);
                out += escaped;
            } else {
                out += c;  // UTF-8 passes through as it is
            }
        }
    }
    out += '"';
    return out;
}

// Builds {"summary":{...}} on one line with the keys in a fixed order. Figures the session may not
// know stay in the object as null, so the set of keys is the same for every session.
std::string summaryJson(const SessionFigures& f, const SessionContext& context) {
    std::string out = "{\"summary\":{";
    appendKey(out, "reports");
    appendInt(out, f.reports);
    appendKey(out, "seconds");
    appendExact(out, f.seconds);
    appendKey(out, "meanRateHz");
    appendNine(out, f.meanRateHz);
    appendKey(out, "baseIntervalUs");
    appendExact(out, f.baseIntervalUs);
    appendKey(out, "p1IntervalUs");
    appendExact(out, f.p1IntervalUs);
    appendKey(out, "p99IntervalUs");
    appendExact(out, f.p99IntervalUs);
    appendKey(out, "longestGapUs");
    appendExact(out, f.longestGapUs);
    appendKey(out, "low1PercentHz");
    appendNine(out, f.low1PercentHz);
    appendKey(out, "missedReports");
    appendInt(out, f.missedReports);
    appendKey(out, "lateReports");
    appendInt(out, f.lateReports);
    appendKey(out, "unresolvedReports");
    appendInt(out, f.unresolvedReports);
    appendKey(out, "idleGaps");
    appendInt(out, f.idleGaps);
    appendKey(out, "idleSeconds");
    appendExact(out, f.idleSeconds);
    appendKey(out, "motionLimitedShare");
    appendNineOrNull(out, f.motionLimitedShare);
    appendKey(out, "motionSkippedBeats");
    appendIntOrNull(out, f.motionSkippedBeats);
    appendKey(out, "dropouts");
    appendIntOrNull(out, f.dropouts);
    appendKey(out, "longestDropoutMs");
    appendExactOrNull(out, f.longestDropoutMs);
    appendKey(out, "backgroundShare");
    // Guards the division: with no delivered reports the share is null rather than 0, since
    // nothing was counted. 25 background reports of 100 delivered give 0.25.
    if (context.deliveredReports > 0) {
        appendNine(out, static_cast<double>(context.backgroundReports) / static_cast<double>(context.deliveredReports));
    } else {
        out += "null";
    }
    appendKey(out, "backgroundThrottle");
    out += context.hasInput ? backgroundThrottleJson(context.input.throttle) : "null";
    appendKey(out, "throttledReports");
    appendInt(out, f.throttledReports);
    appendKey(out, "device");
    out += context.hasDevice ? jsonString(context.device) : "null";
    out += "}}";
    return out;
}

// Two sources for the same answer. When the input note says that throttled reports are marked, the
// mark on the report decides, even if it is unset. Otherwise it is worked out from the Windows
// build, the throttle settings and the background flag, and without an input note the answer is
// false.
bool sessionReportThrottled(const SessionContext& context, bool background, bool marked) {
    if (context.hasInput && context.input.throttledMarked) return marked;
    return context.hasInput && reportThrottled(context.input.windowsBuild, context.input.throttle, background);
}

std::string traceHeaderLine(const std::string& version, const std::string& startedUtc, const std::string& device,
                            bool fromDashboard) {
    std::string out = fromDashboard ? kDashboardHeaderStart : kHeaderStart;
    out += version;
    out += ", started ";
    out += startedUtc;
    out += kDeviceKey;
    // Control bytes in the device name become spaces, because a line break in it would end the
    // comment and leave the rest to be parsed as a command. The name read back can therefore
    // differ from the one passed in.
    for (const char c : device) {
        const unsigned char byte = static_cast<unsigned char>(c);
        out += (byte < 0x20 || byte == 0x7F) ? ' ' : c;
    }
    return out;
}

// The order here is the order readInputNote expects. A build of 0 stands for unknown and is
// written as null; the tail appears only when throttled reports carry their own mark.
std::string inputNoteLine(const InputNote& input) {
    std::string out = kInputStart;
    out += input.windowsBuild != 0 ? std::to_string(input.windowsBuild) : "null";
    out += kThrottleKey;
    out += backgroundThrottleJson(input.throttle);
    out += kLinkKey;
    out += '{' + linkJsonFields(input.link) + '}';
    if (input.throttledMarked) out += kMarkedTail;
    return out;
}

// For 25 and 100 the line ends in "25 of 100". readBackgroundNote refuses a first count above the
// second, so pass them in this order.
std::string backgroundNoteLine(int64_t backgroundReports, int64_t deliveredReports) {
    std::string out = kBackgroundStart;
    appendInt(out, backgroundReports);
    out += " of ";
    appendInt(out, deliveredReports);
    return out;
}

// Accepts either header start and leaves `context` alone when it returns false. The version and
// start time are not checked or kept.
bool readTraceHeader(const char* text, std::size_t length, SessionContext& context) {
    if (length > 0 && text[length - 1] == '\r') --length;
    if (!startsWith(text, length, kHeaderStart) && !startsWith(text, length, kDashboardHeaderStart)) return false;
    const std::string line(text, length);
    // The first occurrence of the key splits the line, and all that follows is the device. A
    // device name that itself contains ", device: " therefore comes back whole.
    const std::size_t key = line.find(kDeviceKey);
    if (key == std::string::npos) return false;
    context.hasDevice = true;
    context.device = line.substr(key + std::strlen(kDeviceKey));
    return true;
}

// Reads into a local InputNote and copies it to the context only once the whole line has matched,
// so a note that breaks off halfway changes nothing.
bool readInputNote(const char* text, std::size_t length, SessionContext& context) {
    if (length > 0 && text[length - 1] == '\r') --length;
    const char* p = text;
    const char* end = text + length;
    InputNote input;
    if (!readText(p, end, kInputStart)) return false;
    std::optional<uint32_t> build;
    if (!readOptionalValue(p, end, build) || build == 0u) return false;  // 0 is written as null
    input.windowsBuild = build.value_or(0);
    if (!readText(p, end, kThrottleKey) || !readThrottle(p, end, input.throttle)) return false;
    if (!readText(p, end, kLinkKey) || !readLink(p, end, input.link)) return false;
    // The tail is optional. When it does not match, p stays put, and the test after it refuses
    // whatever other text is there.
    input.throttledMarked = readText(p, end, kMarkedTail);
    if (p != end) return false;
    context.hasInput = true;
    context.input = input;
    return true;
}

bool readBackgroundNote(const char* text, std::size_t length, SessionContext& context) {
    if (length > 0 && text[length - 1] == '\r') --length;
    if (!startsWith(text, length, kBackgroundStart)) return false;
    const char* p = text + std::strlen(kBackgroundStart);
    const char* end = text + length;
    int64_t background = 0;
    int64_t delivered = 0;
    if (!readCount(p, end, background)) return false;
    if (end - p < 4 || std::memcmp(p, " of ", 4) != 0) return false;
    p += 4;
    // The counts must end the line and the part may not exceed the whole, which keeps the share in
    // summaryJson at 1 or below. The context is written only after this check.
    if (!readCount(p, end, delivered) || p != end || background > delivered) return false;
    context.backgroundReports = background;
    context.deliveredReports = delivered;
    return true;
}

namespace {

bool isBlank(char c) {
    return c == ' ' || c == '\t';
}

bool isWord(const char* begin, const char* end, const char* word) {
    const std::size_t n = std::strlen(word);
    return static_cast<std::size_t>(end - begin) == n && std::memcmp(begin, word, n) == 0;
}

// Strict int64: optional '-', at least one digit, nothing else; out of range is an error.
const char* parseInt64(const char* begin, const char* end, int64_t& out) {
    bool negative = false;
    if (begin < end && *begin == '-') {
        negative = true;
        ++begin;
    }
    if (begin == end) return "missing number";
    // The digits are gathered unsigned because the negative side reaches one further:
    // 9223372036854775808 is allowed after a minus sign but not without one.
    const uint64_t limit = negative ? uint64_t{1} << 63 : (uint64_t{1} << 63) - 1;
    uint64_t magnitude = 0;
    for (const char* p = begin; p < end; ++p) {
        if (*p < '0' || *p > '9') return "not an integer";
        const uint64_t digit = static_cast<uint64_t>(*p - '0');
        // Tests before multiplying, so magnitude cannot overflow. For a positive number ending in
        // 8 the bound is (9223372036854775807 - 8) / 10 = 922337203685477579; a magnitude of
        // 922337203685477580 is above it and ...5808 is refused. With the negative limit the bound
        // is 922337203685477580 and it passes.
        if (magnitude > (limit - digit) / 10) return "number out of range";
        magnitude = magnitude * 10 + digit;
    }
    if (!negative) {
        out = static_cast<int64_t>(magnitude);
    } else if (magnitude == (uint64_t{1} << 63)) {
        // This magnitude does not fit int64_t as a positive value, so it cannot take the cast and
        // negation used for the others.
        out = INT64_MIN;
    } else {
        out = -static_cast<int64_t>(magnitude);
    }
    return nullptr;
}

// The next field from *p (blanks before it skipped): [begin, end) of it, *p moved past it.
bool nextField(const char*& p, const char* end, const char*& fieldBegin, const char*& fieldEnd) {
    while (p < end && isBlank(*p)) ++p;
    fieldBegin = p;
    while (p < end && !isBlank(*p)) ++p;
    fieldEnd = p;
    return fieldBegin < fieldEnd;
}

// Parses wide and then narrows, so 2147483648 is reported as out of range instead of wrapping to a
// negative count.
const char* parseInt32(const char* begin, const char* end, int32_t& out) {
    int64_t wide = 0;
    if (const char* error = parseInt64(begin, end, wide)) return error;
    if (wide < INT32_MIN || wide > INT32_MAX) return "motion out of range";
    out = static_cast<int32_t>(wide);
    return nullptr;
}

bool isDash(const char* begin, const char* end) {
    return end - begin == 1 && *begin == '-';
}

// After a report's time point: nothing, or DX DY, or DX DY B, or DX DY B W; "- -" for DX DY is
// motion unknown.
const char* parseReportFields(const char* p, const char* end, TraceLine& line) {
    const char* begin;
    const char* fieldEnd;
    if (!nextField(p, end, begin, fieldEnd)) return nullptr;
    ReportMotion motion;
    if (isDash(begin, fieldEnd)) {
        if (!nextField(p, end, begin, fieldEnd)) return "missing dy";
        if (!isDash(begin, fieldEnd)) return "motion unknown on one axis only";
    } else {
        if (const char* error = parseInt32(begin, fieldEnd, motion.dx)) return error;
        if (!nextField(p, end, begin, fieldEnd)) return "missing dy";
        if (isDash(begin, fieldEnd)) return "motion unknown on one axis only";
        if (const char* error = parseInt32(begin, fieldEnd, motion.dy)) return error;
        motion.known = true;
    }
    bool background = false;
    bool throttled = false;
    if (nextField(p, end, begin, fieldEnd)) {
        if (fieldEnd - begin != 1 || (*begin != '0' && *begin != '1')) return "background flag not 0 or 1";
        background = *begin == '1';
        if (nextField(p, end, begin, fieldEnd)) {
            if (fieldEnd - begin != 1 || (*begin != '0' && *begin != '1')) return "throttled mark not 0 or 1";
            throttled = *begin == '1';
            if (nextField(p, end, begin, fieldEnd)) return "unexpected text after the report";
        }
    }
    line.motion = motion;
    line.background = background;
    line.throttled = throttled;
    return nullptr;
}

}  // namespace

// Parses one line without its '\n'. On a refused line `error` is set and `command` is not
// assigned, so callers should look at `error` first. Blank lines and lines whose first non-blank
// character is '#' give Skip.
TraceLine parseTraceLine(const char* text, std::size_t length) {
    TraceLine line;
    const char* p = text;
    const char* end = text + length;
    if (p < end && end[-1] == '\r') --end;
    while (p < end && isBlank(*p)) ++p;
    while (p < end && isBlank(end[-1])) --end;
    if (p == end || *p == '#') {
        line.command = TraceCommand::Skip;
        return line;
    }

    const char* wordEnd = p;
    while (wordEnd < end && !isBlank(*wordEnd)) ++wordEnd;
    const char* arg = wordEnd;
    while (arg < end && isBlank(*arg)) ++arg;
    const bool hasArg = arg < end;

    TraceCommand command;
    bool takesNumber = false;
    if (isWord(p, wordEnd, "clock")) {
        command = TraceCommand::Clock;
        takesNumber = true;
    } else if (isWord(p, wordEnd, "report")) {
        command = TraceCommand::Report;
        takesNumber = true;
    } else if (isWord(p, wordEnd, "update")) {
        command = TraceCommand::Update;
    } else if (isWord(p, wordEnd, "reset")) {
        command = TraceCommand::Reset;
    } else if (isWord(p, wordEnd, "snapshot")) {
        command = TraceCommand::Snapshot;
    } else {
        line.error = "unknown command";
        return line;
    }

    // Commands without a number take nothing after the word; "reset 5" is refused rather than read
    // as "reset".
    if (!takesNumber) {
        if (hasArg) {
            line.error = "unexpected text after the command";
            return line;
        }
        line.command = command;
        return line;
    }
    if (!hasArg) {
        line.error = "missing number";
        return line;
    }
    if (command == TraceCommand::Report) {
        // Only the first field is the time point; the rest of the line belongs to
        // parseReportFields. In "report 100 3 -2 1" the value is 100, the motion 3, -2 and the
        // background flag 1.
        const char* valueEnd = arg;
        while (valueEnd < end && !isBlank(*valueEnd)) ++valueEnd;
        // Nothing is kept of a line that is refused.
        int64_t value = 0;
        if (const char* error = parseInt64(arg, valueEnd, value)) {
            line.error = error;
            return line;
        }
        if (const char* error = parseReportFields(valueEnd, end, line)) {
            line.error = error;
            return line;
        }
        line.value = value;
        line.command = command;
        return line;
    }
    // The whole rest of the line must be the number, since a clock has no further fields: "clock 5
    // 6" fails on the blank as "not an integer".
    if (const char* error = parseInt64(arg, end, line.value)) {
        line.error = error;
        return line;
    }
    line.command = command;
    return line;
}

// Writes the shortest form parseReportFields reads back to the same values: trailing fields at
// their defaults are left out. Unknown motion without flags gives just "report 100".
void appendReportLine(std::string& out, int64_t timePointNs, ReportMotion motion, bool background, bool throttled) {
    out += "report ";
    char buf[24];
    out.append(buf, std::to_chars(buf, buf + sizeof buf, timePointNs).ptr);
    if (motion.known) {
        out += ' ';
        out.append(buf, std::to_chars(buf, buf + sizeof buf, motion.dx).ptr);
        out += ' ';
        out.append(buf, std::to_chars(buf, buf + sizeof buf, motion.dy).ptr);
    } else if (background || throttled) {
        // Fields are told apart by position, so a flag after unknown motion needs both dashes to
        // hold the places of dx and dy: "report 100 - - 1".
        out += " - -";
    }
    if (throttled) {
        // The throttled mark is the fourth field, so the background flag is written before it even
        // when it is 0.
        out += background ? " 1 1" : " 0 1";
    } else if (background) {
        out += " 1";
    }
    out += '\n';
}

void appendClockLine(std::string& out, int64_t clockNs) {
    out += "clock ";
    appendInt(out, clockNs);
    out += '\n';
}

// Like the other note lines below, it starts with '#', so parseTraceLine skips it, and it matches
// none of the prefixes that fill the context. It is for people reading the trace. No line break is
// included; the caller adds it.
std::string droppedNoteLine(const std::string& recordedFromUtc, int64_t droppedReports) {
    return "# recorded from " + recordedFromUtc + ": the " + std::to_string(droppedReports) +
           " reports before it were dropped to keep the recording within its size";
}

std::string lostNoteLine(int64_t lostReports) {
    return "# " + std::to_string(lostReports) + " reports could not be recorded (the recorder fell behind)";
}

std::string stoppedNoteLine(const std::string& problem) {
    return "# the recording stopped early: " + problem;
}

std::string missingNoteLine(int64_t missingReports, const std::string& path) {
    return "# " + std::to_string(missingReports) + " reports are missing here: " + path +
           " was removed before the save could read it";
}

std::string summaryJson(const SessionFigures& figures, const SessionContext& context,
                        const std::vector<JsonField>& fields) {
    std::string out = summaryJson(figures, context);
    out.pop_back();  // the outer object's closing brace: the fields go before it
    // Each entry lands beside "summary", not inside it: {"summary":{...},"key":value}. Neither
    // part is escaped or checked, so `json` must already be valid JSON and `key` must need no
    // escaping.
    for (const JsonField& field : fields) {
        out += ",\"";
        out += field.key;
        out += "\":";
        out += field.json;
    }
    out += '}';
    return out;
}

namespace {

// One line to its entry: the line break dropped, the line parsed, a comment's note read.
TraceEntry readEntry(const char* text, std::size_t n, long long number, SessionContext& notes) {
    if (n > 0 && text[n - 1] == '\n') --n;
    if (n > 0 && text[n - 1] == '\r') --n;  // traces written with CRLF line ends
    TraceEntry entry;
    entry.text = text;
    entry.length = n;
    entry.number = number;
    entry.line = parseTraceLine(text, n);
    if (entry.line.command == TraceCommand::Skip) {
        // The note readers match from the first byte of the line, while parseTraceLine skips
        // leading blanks. An indented note is therefore a Skip entry without a note.
        if (readTraceHeader(text, n, notes)) {
            entry.note = TraceNote::Header;
        } else if (readInputNote(text, n, notes)) {
            entry.note = TraceNote::Input;
        } else if (readBackgroundNote(text, n, notes)) {
            entry.note = TraceNote::Background;
        }
    }
    return entry;
}

// The one reading loop: chunks in, whole lines out. A line cut by a chunk's end waits in
// `partial` for the rest.
struct LineSplitter {
    // Held by reference, so both must outlive the splitter; the readTrace functions keep it as a
    // local for that reason.
    SessionContext& notes;
    const TraceVisit& visit;
    std::string partial;
    // Counts every line handed out, comments and blank ones included, and starts at 1 because emit
    // increments it first.
    long long number = 0;
    bool stopped = false;

    // May be called any number of times with chunks cut anywhere. After "rep" and then "ort 5\n",
    // the first call only fills `partial` and the second emits "report 5\n" once. A line that lies
    // whole within a chunk is emitted straight from it without a copy.
    void feed(const char* data, std::size_t size) {
        const char* p = data;
        const char* end = data + size;
        while (!stopped && p < end) {
            const void* found = std::memchr(p, '\n', static_cast<std::size_t>(end - p));
            const char* stop = found != nullptr ? static_cast<const char*>(found) + 1 : end;
            if (found == nullptr) {
                partial.append(p, stop);
            } else if (!partial.empty()) {
                partial.append(p, stop);
                emit(partial.data(), partial.size());
                partial.clear();
            } else {
                emit(p, static_cast<std::size_t>(stop - p));
            }
            p = stop;
        }
    }

    // Emits a last line that has no line break. Text that ends in '\n' leaves `partial` empty, so
    // no extra blank line appears. Call it once, after the last feed.
    void finish() {
        if (!stopped && !partial.empty()) emit(partial.data(), partial.size());
        partial.clear();
    }

    // The text lies in the chunk or in `partial`, both reused afterwards, so a visitor that needs
    // it later must copy it. Returning false from the visitor ends the reading, and the rest of
    // the chunk is dropped.
    void emit(const char* text, std::size_t n) {
        if (!visit(readEntry(text, n, ++number, notes))) stopped = true;
    }
};

}  // namespace

void readTrace(const char* data, std::size_t size, SessionContext& notes, const TraceVisit& visit) {
    LineSplitter splitter{notes, visit, {}, 0, false};
    splitter.feed(data, size);
    splitter.finish();
}

// Reads in pieces of 65536 bytes, so memory grows with the longest line and not with the file. A
// visitor that stops early still yields true; false means a stream error.
bool readTrace(std::FILE* in, SessionContext& notes, const TraceVisit& visit) {
    static constexpr std::size_t kChunk = std::size_t{1} << 16;
    std::vector<char> buffer(kChunk);
    LineSplitter splitter{notes, visit, {}, 0, false};
    while (!splitter.stopped) {
        const std::size_t n = std::fread(buffer.data(), 1, buffer.size(), in);
        // Zero means end of file or an error, told apart by ferror at the end. Lines read before
        // an error, a last one cut short included, have been visited by the time false is
        // returned.
        if (n == 0) break;
        splitter.feed(buffer.data(), n);
    }
    splitter.finish();
    return !std::ferror(in);
}
