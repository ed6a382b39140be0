// verdict-trace: the missed/late verdict of a recorded trace on standard input, as one JSON line
// after the session's end (the end-to-end tests judge a recording by it). A reset line starts a
// new session: the last one is judged. A malformed line: one message, exit code 2. With the trace's
// input note, the reports Windows throttled stay out of the verdict, as in corvelle-replay.
// With --events, each missed and idle event first, one line each ("missed T N" / "idle T LENGTH",
// T in ns on the trace's clock), for finding where a verdict went wrong.

#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "session/beat_verdict.h"
#include "session/trace_format.h"

int main(int argc, char** argv) {
    const bool events = argc == 2 && std::strcmp(argv[1], "--events") == 0;
    if (argc > 1 && !events) {
        std::fputs("usage: verdict-trace [--events] < TRACE\n", stderr);
        return 2;
    }
    BeatVerdict verdict;
    SessionContext notes;
    const auto print = [](const VerdictEvent& e) {
        if (e.kind == VerdictEventKind::Missed) std::printf("missed %" PRId64 " %" PRId64 "\n", e.timeNs, e.count);
        if (e.kind == VerdictEventKind::Idle) std::printf("idle %" PRId64 " %" PRId64 "\n", e.timeNs, e.lengthNs);
    };
    if (events) verdict.setListener(print);
    bool malformed = false;
    readTrace(stdin, notes, [&](const TraceEntry& entry) {
        const TraceLine& line = entry.line;
        if (line.command == TraceCommand::Invalid) {
            std::fprintf(stderr, "verdict-trace: line %lld: %s\n", entry.number, line.error);
            malformed = true;
            return false;
        }
        if (line.command == TraceCommand::Report) {
            verdict.addReport(line.value, line.motion, sessionReportThrottled(notes, line.background, line.throttled));
        }
        if (line.command == TraceCommand::Reset) verdict.reset();  // keeps the listener
        return true;
    });
    if (malformed) return 2;
    const BeatVerdictCounts c = events ? verdict.finishEvents(print) : verdict.finish();
    std::printf("{\"reports\":%" PRId64 ",\"missedReports\":%" PRId64 ",\"lateReports\":%" PRId64
                ",\"unresolvedReports\":%" PRId64 ",\"idleGaps\":%" PRId64
                ",\"idleSeconds\":%.6f,\"movingSeconds\":%.6f"
                ",\"periodUs\":%.4f}\n",
                c.reports, c.missedReports, c.lateReports, c.unresolvedReports, c.idleGaps, c.idleSeconds,
                c.movingSeconds, c.periodUs);
    return 0;
}
