/*
 * Writes a session's figures as JSON and its context as trace lines that start with '#', and reads
 * those lines back into a SessionContext. Writers and readers share the literal pieces below, so a
 * change to one alters both sides. The note readers move a pointer p through text that need not
 * end in a zero, with each step bounded by end. A reader fills the context only after its last
 * check, so a line it refuses changes nothing there.
 */
#include "session/session_output.h"

#include <charconv>
#include <cstdio>
#include <cstring>
#include <optional>

namespace {

// Changing any of these means that lines written before are no longer recognised.
constexpr const char* kHeaderStart = "# corvelle-probe ";
constexpr const char* kDashboardHeaderStart = "# Corvelle ";  // a session the dashboard saved
constexpr const char* kDeviceKey = ", device: ";
constexpr const char* kBackgroundStart = "# background reports: ";
constexpr const char* kInputStart = "# input: windows build ";
constexpr const char* kThrottleKey = ", background throttle ";
constexpr const char* kLinkKey = ", link ";
constexpr const char* kMarkedTail = ", throttled reports marked";

void appendKey(std::string& out, const char* key) {
    // Only the first key after an opening brace goes without a comma; out must not be empty, as
    // back() needs a last character.
    if (out.back() != '{') out += ',';
    out += '"';
    out += key;
    out += "\":";
}

// Shortest text that reads back as the same double: exact for whole nanoseconds in µs or s.
void appendExact(std::string& out, double value) {
    char buf[40];
    // to_chars ignores the locale, so the decimal mark is a point everywhere, and it adds no
    // terminating zero, hence the append up to res.ptr.
    const auto res = std::to_chars(buf, buf + sizeof buf, value);
    out.append(buf, res.ptr);
}

void appendNine(std::string& out, double value) {
    char buf[40];
    // Nine significant digits: 1000.0 / 3 gives 333.333333.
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

bool startsWith(const char* text, std::size_t length, const char* prefix) {
    const std::size_t n = std::strlen(prefix);
    return length >= n && std::memcmp(text, prefix, n) == 0;
}

// Strict non-negative decimal, no sign, at least one digit.
bool readCount(const char*& p, const char* end, int64_t& value) {
    const auto res = std::from_chars(p, end, value);
    // from_chars takes a minus sign, and "-0" would get past value < 0, so the sign is tested on
    // its own. On an empty rest res.ec is set and *p is not read.
    if (res.ec != std::errc() || res.ptr == p || *p == '-' || value < 0) return false;
    p = res.ptr;
    return true;
}

// The input note's pieces, each strictly as written: false for anything else.
bool readText(const char*& p, const char* end, const char* text) {
    const std::size_t n = std::strlen(text);
    if (static_cast<std::size_t>(end - p) < n || std::memcmp(p, text, n) != 0) return false;
    // p moves only on a match, so after a failure the caller can try another form at the same
    // place, as the tests for null do.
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
    // A minus sign or a number above 4,294,967,295 fails here, since from_chars neither wraps nor
    // accepts a sign for unsigned types.
    uint32_t read = 0;
    const auto res = std::from_chars(p, end, read);
    if (res.ec != std::errc() || res.ptr == p) return false;
    p = res.ptr;
    value = read;
    return true;
}

bool readField(const char*& p, const char* end, const char* key, std::optional<uint32_t>& value) {
    // The && chain runs from left to right and stops at the first mismatch, so the order of the
    // calls is the order of the text.
    return readText(p, end, "\"") && readText(p, end, key) && readText(p, end, "\":") &&
           readOptionalValue(p, end, value);
}

// backgroundThrottleJson's text: null, or the four values in their order.
bool readThrottle(const char*& p, const char* end, BackgroundThrottle& throttle) {
    // throttle is left as it came; readInputNote passes one freshly made.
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
        const char* close = static_cast<const char*>(std::memchr(p, '"', static_cast<std::size_t>(end - p)));
        if (close == nullptr) return false;
        link.speed = usbSpeedFromName(std::string(p, close));
        // A name that usbSpeedFromName gives no speed for refuses the note rather than count as
        // null.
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
    return readText(p, end, "}");
}

}  // namespace

std::string jsonString(const std::string& utf8) {
    std::string out = "\"";
    for (const char c : utf8) {
        // Without the cast, UTF-8 bytes from 0x80 up would be negative where char is signed,
        // compare as below 0x20 and be escaped.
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
    // Without delivered reports there is no share, and the division would be by 0; 50 of 200 gives
    // 0.25.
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

bool sessionReportThrottled(const SessionContext& context, bool background, bool marked) {
    // Marks in the trace win over the rule: with throttledMarked set, windowsBuild and background
    // are not looked at. Without an input note no report counts as throttled.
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
    for (const char c : device) {
        const unsigned char byte = static_cast<unsigned char>(c);
        // Control characters become spaces, so that a line break in the name cannot split the
        // header; reading the line back gives the spaces, not the original bytes.
        out += (byte < 0x20 || byte == 0x7F) ? ' ' : c;
    }
    return out;
}

std::string inputNoteLine(const InputNote& input) {
    std::string out = kInputStart;
    // Build 0 stands for unknown: it is written as null, and readInputNote turns null back into 0.
    out += input.windowsBuild != 0 ? std::to_string(input.windowsBuild) : "null";
    out += kThrottleKey;
    out += backgroundThrottleJson(input.throttle);
    out += kLinkKey;
    out += '{' + linkJsonFields(input.link) + '}';
    // The tail is written only when set; its absence is read back as false.
    if (input.throttledMarked) out += kMarkedTail;
    return out;
}

std::string backgroundNoteLine(int64_t backgroundReports, int64_t deliveredReports) {
    std::string out = kBackgroundStart;
    appendInt(out, backgroundReports);
    out += " of ";
    appendInt(out, deliveredReports);
    return out;
}

bool readTraceHeader(const char* text, std::size_t length, SessionContext& context) {
    // A line cut at '\n' from a file with Windows line ends still carries '\r', which would
    // otherwise end up in the device name.
    if (length > 0 && text[length - 1] == '\r') --length;
    if (!startsWith(text, length, kHeaderStart) && !startsWith(text, length, kDashboardHeaderStart)) return false;
    const std::string line(text, length);
    // find takes the first key, so a device name that holds the same text itself is kept whole.
    const std::size_t key = line.find(kDeviceKey);
    if (key == std::string::npos) return false;
    context.hasDevice = true;
    context.device = line.substr(key + std::strlen(kDeviceKey));
    return true;
}

bool readInputNote(const char* text, std::size_t length, SessionContext& context) {
    if (length > 0 && text[length - 1] == '\r') --length;
    const char* p = text;
    const char* end = text + length;
    // Parsed into a local first, so that a line refused halfway leaves context as it was.
    InputNote input;
    if (!readText(p, end, kInputStart)) return false;
    std::optional<uint32_t> build;
    // An empty optional does not equal 0u, so null passes this test and a written 0 does not.
    if (!readOptionalValue(p, end, build) || build == 0u) return false;  // 0 is written as null
    input.windowsBuild = build.value_or(0);
    if (!readText(p, end, kThrottleKey) || !readThrottle(p, end, input.throttle)) return false;
    if (!readText(p, end, kLinkKey) || !readLink(p, end, input.link)) return false;
    input.throttledMarked = readText(p, end, kMarkedTail);
    // Whatever is left after the optional tail, even a space, refuses the line.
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
    // "0 of 0" is accepted and gives a null share in summaryJson; "5 of 3" is refused, so no share
    // read from here exceeds 1.
    if (!readCount(p, end, delivered) || p != end || background > delivered) return false;
    context.backgroundReports = background;
    context.deliveredReports = delivered;
    return true;
}
