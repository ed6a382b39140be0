#pragma once

// The summary line of a session and the notes a recorded trace carries about it, written by
// corvelle-probe and read back by corvelle-replay, so both print the same summary line.

#include <cstddef>
#include <cstdint>
#include <string>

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
