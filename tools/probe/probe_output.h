#pragma once

// What corvelle-probe reads from its command line and writes to standard output: plain
// functions, so the host tests check them without Windows.

#include <cstdint>
#include <string>
#include <vector>

#include "engine/rate_snapshot.h"
#include "input/mouse_device.h"

struct ProbeOptions {
    int seconds = 10;  // how many one-second lines to print
    int device = -1;   // listed device to measure; -1: the automatic choice
    bool help = false;
};

extern const char* const kProbeUsage;

// --seconds N (1..86400), --device I (0 or more), --help. False for anything else.
bool parseProbeOptions(int argc, const char* const* argv, ProbeOptions& options);

// A JSON string literal of UTF-8 text: quotes, backslashes and control characters escaped.
std::string jsonString(const std::string& utf8);

// {"devices":[{"index":0,"label":"…","transport":"USB","vendorId":…,"productId":…,"penalty":0,
// "openable":true},…],"selected":N}
std::string deviceListJson(const std::vector<MouseDevice>& devices, int32_t selected);

// The snapshot's object with "elapsedS" added as its last key.
std::string probeSampleJson(const RateSnapshot& snapshot, double elapsedS);
