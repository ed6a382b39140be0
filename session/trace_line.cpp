/*
 * Turns one line of trace text into a TraceLine, and a report back into its line. The parser trims
 * the line, picks the command by its first word, then hands the number and, for a report, the
 * fields after it to helpers that return null on success or a fixed error text. No state is kept
 * between calls, so lines can be parsed in any order. What the report writer emits is in the form
 * the parser accepts.
 */
#include "session/trace_line.h"

#include <charconv>
#include <cstring>

namespace {

bool isBlank(char c) {
    return c == ' ' || c == '\t';
}

// The lengths are compared first, so "clocks" and "clo" both fail to match "clock", and memcmp
// stays within the text.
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
    // The magnitude is gathered unsigned because the negative side reaches one further: 2^63
    // against 2^63 - 1.
    const uint64_t limit = negative ? uint64_t{1} << 63 : (uint64_t{1} << 63) - 1;
    uint64_t magnitude = 0;
    for (const char* p = begin; p < end; ++p) {
        if (*p < '0' || *p > '9') return "not an integer";
        const uint64_t digit = static_cast<uint64_t>(*p - '0');
        // Tested before the multiplication, so the product never passes the limit. With limit
        // 9223372036854775807 and magnitude 922337203685477580, digit 7 gives a bound of
        // 922337203685477580 and passes; digit 8 gives 922337203685477579 and is refused.
        if (magnitude > (limit - digit) / 10) return "number out of range";
        magnitude = magnitude * 10 + digit;
    }
    if (!negative) {
        out = static_cast<int64_t>(magnitude);
    } else if (magnitude == (uint64_t{1} << 63)) {
        // 2^63 does not fit an int64_t, so this value cannot be reached by negating a converted
        // magnitude.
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
    // An empty field means the text has run out; the callers use this to tell an absent optional
    // field from a present one.
    return fieldBegin < fieldEnd;
}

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
    // Tested before the number parser, which would refuse a lone "-" as a missing number. "-5" is
    // two characters long and goes on as a number.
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
    // Stored only once every field has passed, so a refused report leaves the line's defaults in
    // place.
    line.motion = motion;
    line.background = background;
    line.throttled = throttled;
    return nullptr;
}

}  // namespace

TraceLine parseTraceLine(const char* text, std::size_t length) {
    // The command starts as Invalid and is set only on success, so each early return with an error
    // needs no further marking.
    TraceLine line;
    const char* p = text;
    const char* end = text + length;
    // Dropped before the blanks, so "update \r" is trimmed to "update". Only one carriage return
    // goes.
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
    // Trailing blanks are already gone, so anything left here is real text.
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
    // The number must fill the rest of the line: "clock 5 6" fails at the inner space as not an
    // integer.
    if (const char* error = parseInt64(arg, end, line.value)) {
        line.error = error;
        return line;
    }
    line.command = command;
    return line;
}

void appendReportLine(std::string& out, int64_t timePointNs, ReportMotion motion, bool background, bool throttled) {
    out += "report ";
    // The longest int64_t, -9223372036854775808, takes 20 characters, so the conversions always
    // fit.
    char buf[24];
    out.append(buf, std::to_chars(buf, buf + sizeof buf, timePointNs).ptr);
    if (motion.known) {
        out += ' ';
        out.append(buf, std::to_chars(buf, buf + sizeof buf, motion.dx).ptr);
        out += ' ';
        out.append(buf, std::to_chars(buf, buf + sizeof buf, motion.dy).ptr);
    } else if (background || throttled) {
        // The fields are read by position, so the dashes hold the places of DX and DY; without
        // them the flag would be read as DX.
        out += " - -";
    }
    if (throttled) {
        // The mark is the fourth field, so the background flag is written even when it is 0: a
        // throttled foreground report at 100 without motion becomes "report 100 - - 0 1".
        out += background ? " 1 1" : " 0 1";
    } else if (background) {
        out += " 1";
    }
    out += '\n';
}
