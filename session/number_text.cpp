/*
 * Checks the characters first and converts only then, and writes the result only after the range
 * check.
 */
#include "session/number_text.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

bool parseDecimal(const char* text, double low, double high, double& value) {
    if (text == nullptr) return false;
    const char* c = text;
    if (*c == '-' && low < 0) ++c;
    int digits = 0;
    int points = 0;
    for (; *c != '\0'; ++c) {
        if (*c >= '0' && *c <= '9') {
            ++digits;
        } else if (*c == '.') {
            ++points;
        } else {
            return false;
        }
    }
    // Text without a digit, such as "-" or ".", stops here.
    if (digits == 0 || points > 1 || digits > 18) return false;
    errno = 0;
    const double parsed = std::strtod(text, nullptr);
    if (errno != 0 || !(parsed >= low && parsed <= high)) return false;
    value = parsed;
    return true;
}

bool parseCount(const char* text, uint64_t low, uint64_t high, uint64_t& value) {
    // The largest uint64 has 20 digits; a larger number of 20 digits passes here and is refused by
    // errno after strtoull.
    if (text == nullptr || *text == '\0' || std::strlen(text) > 20) return false;
    for (const char* c = text; *c != '\0'; ++c) {
        if (*c < '0' || *c > '9') return false;
    }
    errno = 0;
    const unsigned long long parsed = std::strtoull(text, nullptr, 10);
    if (errno != 0 || parsed < low || parsed > high) return false;
    value = parsed;
    return true;
}

bool parseCount(const char* text, int64_t low, int64_t high, int64_t& value) {
    uint64_t parsed = 0;
    // high is at most the largest int64, so a parsed value within it fits when cast back.
    if (!parseCount(text, static_cast<uint64_t>(low), static_cast<uint64_t>(high), parsed)) return false;
    value = static_cast<int64_t>(parsed);
    return true;
}
