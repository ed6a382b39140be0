#pragma once

// The trace format in one place: the line grammar (clock, report, update, reset, snapshot, and
// '#' comments, some of them notes about the session), the writer of each line, the one loop that
// reads a trace back, and the summary line of a session. corvelle-probe and the dashboard write
// traces; corvelle-replay, verdict-trace, the fuzz harness and the tests read them through
// readTrace, so all of them see the same lines and the same notes.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "engine/report_motion.h"
#include "input/background_throttle.h"
#include "input/usb_link.h"
#include "session/session_summary.h"

// What the program knew of the input when the session started: the Windows build (0: unknown),
// Windows' throttling values and the device's USB link. A trace carries it as its input note, so
// that the replay knows which reports Windows throttled: by the values, or, when the note says the
// reports are marked, by each report line's own flag (the dashboard decides it as each report
// comes, from the values of that moment, which may change during a test).
struct InputNote {
    uint32_t windowsBuild = 0;
    BackgroundThrottle throttle;
    UsbLink link;                  // speed and bInterval (not whether it could run faster)
    bool throttledMarked = false;  // the report lines mark the throttled reports
};

// What the summary says beside the figures: where the reports came from.
struct SessionContext {
    bool hasDevice = false;
    std::string device;             // the device's label
    int64_t deliveredReports = 0;   // 0: the background share is unknown (null)
    int64_t backgroundReports = 0;  // of them, delivered while the program was in the background
    // Absent from older traces: then nothing counts as throttled, and backgroundThrottle is null.
    bool hasInput = false;
    InputNote input;
};

// Whether Windows throttled a report of the session: its line's mark (`marked`) when the input note
// says the reports are marked, else reportThrottled with the note's values; never without a note.
bool sessionReportThrottled(const SessionContext& context, bool background, bool marked = false);

// A JSON string literal of UTF-8 text: quotes, backslashes and control characters escaped.
std::string jsonString(const std::string& utf8);

// {"summary":{"reports":…,"seconds":…,"meanRateHz":…,"baseIntervalUs":…,"p1IntervalUs":…,
// "p99IntervalUs":…,"longestGapUs":…,"low1PercentHz":…,"missedReports":…,"lateReports":…,
// "unresolvedReports":…,"idleGaps":…,"idleSeconds":…,"motionLimitedShare":…,"motionSkippedBeats":…,
// "dropouts":…,"longestDropoutMs":…,"backgroundShare":…,"backgroundThrottle":…,"throttledReports":…,
// "device":…}} without a newline. Interval and time figures come out exactly (they are whole
// nanoseconds); rates and the shares with nine significant digits. The motion's four figures are
// null when the reports carried no motion; backgroundThrottle is Windows' four throttling values as
// backgroundThrottleJson gives them (null when none was present, or without an input note).
std::string summaryJson(const SessionFigures& figures, const SessionContext& context);

// The first line of a trace: "# corvelle-probe VERSION, started START, device: LABEL", or
// "# Corvelle …" for a session the dashboard saved. Control characters in the label become
// spaces, so the note stays one line.
std::string traceHeaderLine(const std::string& version, const std::string& startedUtc, const std::string& device,
                            bool fromDashboard = false);

// The line after the first: "# input: windows build 22631, background throttle {"enabled":1,
// "forced":null,"durationMs":8,"leewayMs":null}, link {"linkSpeed":"high","bInterval":1,
// "ceilingHz":8000}" (one line; the build null when unknown, the throttle null when no value was
// present, each link field null when unknown), ending in ", throttled reports marked" when the
// report lines mark them.
std::string inputNoteLine(const InputNote& input);

// The last line of a complete trace: "# background reports: B of N".
std::string backgroundNoteLine(int64_t backgroundReports, int64_t deliveredReports);

// Reads the notes back from one comment line (without its line break). Each returns false, and
// leaves the context alone, for any other line.
bool readTraceHeader(const char* text, std::size_t length, SessionContext& context);
bool readInputNote(const char* text, std::size_t length, SessionContext& context);
bool readBackgroundNote(const char* text, std::size_t length, SessionContext& context);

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

// A clock line: "clock N".
void appendClockLine(std::string& out, int64_t clockNs);

// The lines without a number, each with its line break.
constexpr const char* kUpdateLine = "update\n";
constexpr const char* kResetLine = "reset\n";
constexpr const char* kSnapshotLine = "snapshot\n";

// The notes of a recording the dashboard saved, each one line without its line break:
// "# recorded from FROM: the N reports before it were dropped to keep the recording within its
// size", "# N reports could not be recorded (the recorder fell behind)", "# the recording stopped
// early: PROBLEM" and "# N reports are missing here: PATH was removed before the save could read it".
std::string droppedNoteLine(const std::string& recordedFromUtc, int64_t droppedReports);
std::string lostNoteLine(int64_t lostReports);
std::string stoppedNoteLine(const std::string& problem);
std::string missingNoteLine(int64_t missingReports, const std::string& path);

// A field the caller adds to the summary line beside "summary": its key and its JSON value.
struct JsonField {
    std::string key;
    std::string json;
};

// summaryJson with the fields after "summary", in their order:
// {"summary":{…},"KEY":VALUE,…} without a newline.
std::string summaryJson(const SessionFigures& figures, const SessionContext& context,
                        const std::vector<JsonField>& fields);

// Which note a comment line was, when it was one.
enum class TraceNote { None, Header, Input, Background };

// One line of a trace as the reader gives it: the text without its line break (nor a carriage
// return before it), its number from 1, the line parsed, and the note it was.
struct TraceEntry {
    const char* text = nullptr;
    std::size_t length = 0;
    long long number = 0;
    TraceLine line;
    TraceNote note = TraceNote::None;
};

// Called for each line; false stops the reading.
using TraceVisit = std::function<bool(const TraceEntry&)>;

// Reads a trace line by line (the last line may lack its line break; bytes are taken as they are,
// a NUL included), reading the notes among the comments into `notes` before the line is visited.
// The text form reads a buffer, the file form reads to the end of the file: false there on a read
// error (ferror), true otherwise, however the visit ended.
void readTrace(const char* data, std::size_t size, SessionContext& notes, const TraceVisit& visit);
bool readTrace(std::FILE* in, SessionContext& notes, const TraceVisit& visit);
