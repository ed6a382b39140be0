#pragma once

// corvelle-simulate's command line, as a plain function the host tests call.

#include <string>

#include "session/simulated_session.h"

struct SimulateOptions {
    SimulationOptions session;
    std::string tracePath;  // --trace FILE; empty or "-": the trace goes to standard output
    bool help = false;
};

extern const char* const kSimulateUsage;

// False, with the reason in `problem`, for a missing or malformed value, an unknown option, a
// missing --rate or --seconds, a session of no beat, --stall-every without --stall-ms (or the
// reverse), and --drop-every with --drop-chance. A rejected command line leaves `options` alone.
bool parseSimulateOptions(int argc, const char* const* argv, SimulateOptions& options, std::string& problem);
