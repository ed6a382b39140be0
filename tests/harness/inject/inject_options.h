#pragma once

// corvelle-inject's command line, as a plain function: the host tests and the command-line
// fuzzer link it without Windows.

#include <cstdint>

struct InjectOptions {
    double rateHz = 0;      // --rate: reports per second, 1 to 8000 (required)
    double seconds = 0;     // --seconds: length of the stream (required)
    int64_t skipEvery = 0;  // --skip-every N: leave out every Nth report; 0 = none
    int64_t lateEvery = 0;  // --late-every N: send every Nth report late; 0 = none
    int64_t lateUs = 0;     // --late-us U: how late, in microseconds, under one period
    int64_t group = 1;      // --group N: reports handed over N at a time, when the group's last is due
    int64_t move = 0;       // --move N: each report moves N counts to the right
    bool help = false;
};

extern const char* const kInjectUsage;

// False for a missing or malformed value, an unknown option, a missing --rate or --seconds, a
// stream of no report, --late-every without --late-us (or the reverse), and a lateness of one
// period or more (the next report could then not go out on time), and --group with --late-every.
bool parseInjectOptions(int argc, const char* const* argv, InjectOptions& options);
