#pragma once

// Numbers on the command lines of the programs that make report streams (corvelle-simulate,
// corvelle-inject): plain decimal text only, range checked, so that what strtod or strtoull
// alone would also take ("+5", "1e3", " 7", "inf", "0x10") is refused.

#include <cstdint>

// Decimal digits (at most 18) with at most one point, and a leading '-' only where `low` is
// negative. True, with `value` set, for a number in [low, high]; `value` is left alone otherwise.
bool parseDecimal(const char* text, double low, double high, double& value);

// Decimal digits only (at most 20). True, with `value` set, for a number in [low, high].
bool parseCount(const char* text, uint64_t low, uint64_t high, uint64_t& value);

// The same for a count held signed; `low` is not negative.
bool parseCount(const char* text, int64_t low, int64_t high, int64_t& value);
