#pragma once

#include <cstddef>
#include <cstdint>

// One line of a replay trace, parsed.
enum class TraceCommand { Skip, Clock, Report, Update, Reset, Snapshot, Invalid };

struct TraceLine {
    TraceCommand command = TraceCommand::Invalid;
    int64_t value = 0;            // clock and report
    const char* error = nullptr;  // why the line is invalid
};

// Parses one line (without its line break; a trailing carriage return is ignored).
// Grammar: blank (spaces and tabs only) or a comment ('#' after optional spaces/tabs) -> Skip;
// otherwise optional spaces/tabs, a command word, for clock and report spaces/tabs then an int64 written as an
// optional '-' and decimal digits (no '+', range checked), then optional spaces/tabs.
TraceLine parseTraceLine(const char* text, std::size_t length);
