#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "engine/report_motion.h"

// One line of a replay trace, parsed.
enum class TraceCommand { Skip, Clock, Report, Update, Reset, Snapshot, Invalid };

struct TraceLine {
    TraceCommand command = TraceCommand::Invalid;
    int64_t value = 0;            // clock and report
    ReportMotion motion;          // report: known when the line gives dx and dy
    bool background = false;      // report: the background flag
    bool throttled = false;       // report: marked as throttled by Windows
    const char* error = nullptr;  // why the line is invalid
};

// Parses one line (without its line break; a trailing carriage return is ignored).
// Grammar: blank (spaces and tabs only) or a comment ('#' after optional spaces/tabs) -> Skip;
// otherwise optional spaces/tabs, a command word, for clock and report spaces/tabs then an int64 written as an
// optional '-' and decimal digits (no '+', range checked), then optional spaces/tabs.
// A report may go on with its motion, background flag and throttled mark: report T [DX DY [B [W]]],
// DX and DY int32 in the same notation or both "-" (motion unknown), B 0 (foreground) or 1
// (background), W 0 or 1 (Windows throttled it); fields apart by spaces/tabs.
TraceLine parseTraceLine(const char* text, std::size_t length);

// Appends a report line: "report T", or "report T DX DY" with known motion, "report T DX DY 1" in
// the background ("report T - - 1" with the motion unknown), "report T DX DY B 1" when throttled.
void appendReportLine(std::string& out, int64_t timePointNs, ReportMotion motion, bool background,
                      bool throttled = false);
