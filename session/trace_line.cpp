#include "session/trace_line.h"

#include <cstring>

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
    const uint64_t limit = negative ? uint64_t{1} << 63 : (uint64_t{1} << 63) - 1;
    uint64_t magnitude = 0;
    for (const char* p = begin; p < end; ++p) {
        if (*p < '0' || *p > '9') return "not an integer";
        const uint64_t digit = static_cast<uint64_t>(*p - '0');
        if (magnitude > (limit - digit) / 10) return "number out of range";
        magnitude = magnitude * 10 + digit;
    }
    if (!negative) {
        out = static_cast<int64_t>(magnitude);
    } else if (magnitude == (uint64_t{1} << 63)) {
        out = INT64_MIN;
    } else {
        out = -static_cast<int64_t>(magnitude);
    }
    return nullptr;
}

}  // namespace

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
    if (const char* error = parseInt64(arg, end, line.value)) {
        line.error = error;
        return line;
    }
    line.command = command;
    return line;
}
