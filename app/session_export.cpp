/*
 * Turns a cut of the recording into three parts, a trace, a JSON summary and an SVG picture, as
 * functions the saver calls with a sink. The parts share one ExportState and depend on their
 * order: the trace part reads the recorded reports, filling the summary, the first report's time
 * and the missing count, and the other two write from those results. A part returns an empty text
 * when it succeeds and the problem otherwise. Report times stay on the steady clock and are dated
 * through the context's pair of anchors.
 */
#include "app/session_export.h"

#include <cstdio>
#include <optional>

#include "session/session_summary.h"
#include "session/session_svg.h"
#include "session/trace_format.h"

namespace {

constexpr std::size_t kTraceChunk = std::size_t{1} << 16;

// Days since 1970-01-01 to a civil date (proleptic Gregorian).
void civilFromDays(int64_t z, int& year, int& month, int& day) {
    // Counts from 1 March of year 0, so a leap day falls at a year's end, in eras of 400 years or
    // 146,097 days. Day 0 becomes 719468: era 4, day 135080 of it, year 369 of it, day 306 from
    // March, month index 10, which is 1 January 1970.
    z += 719468;
    // Shifting a negative count by 146,096 makes the truncating division round down.
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const int64_t doe = z - era * 146097;
    const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const int64_t mp = (5 * doy + 2) / 153;
    day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    // January and February close the March-based year, so they belong to the next calendar year.
    year = static_cast<int>(yoe + era * 400 + (month <= 2 ? 1 : 0));
}

int64_t floorDiv(int64_t a, int64_t b) {
    // Rounds down where plain division truncates: floorDiv(-1, 1000) is -1, not 0. The divisor
    // must not be zero.
    return a / b - ((a % b != 0) && ((a < 0) != (b < 0)) ? 1 : 0);
}

// What the trace part leaves for the others.
struct ExportState {
    SessionSummary summary;
    std::optional<SessionFigures> figures;  // computed once, for the JSON and the picture
    int64_t firstNs = 0;
    bool hasFirst = false;
    int64_t missingReports = 0;  // in segments removed before the save read them
};

const SessionFigures& figuresOf(ExportState& state) {
    // Computed on first use, so the trace part must have run, or the figures would describe an
    // empty summary.
    if (!state.figures) state.figures = state.summary.figures();
    return *state.figures;
}

int64_t unixMsOf(const SessionExportContext& context, int64_t steadyNs) {
    // A report 2,500,000 ns before the steady anchor gives -3, so a wall anchor of 1000 ms dates
    // it 997.
    return context.wallAnchorMs + floorDiv(steadyNs - context.steadyAnchorNs, 1'000'000);
}

SessionContext summaryContext(const SessionExportContext& context) {
    SessionContext c;
    c.hasDevice = context.hasDevice;
    c.device = context.device;
    c.deliveredReports = context.deliveredReports;
    c.backgroundReports = context.backgroundReports;
    c.hasInput = true;
    // Which reports Windows throttled was decided as each came, from the values of that moment;
    // the trace marks them, so the values here (the last read) decide nothing.
    c.input = InputNote{context.windowsBuild, context.throttle, context.link, true};
    return c;
}

std::string writeAll(const ChunkSink& sink, const std::string& text) {
    return sink(text.data(), text.size());
}

}  // namespace

std::string utcText(int64_t unixMs) {
    // For -1 ms this gives second -1, day -1 and 86399 s into that day: 1969-12-31T23:59:59Z.
    const int64_t seconds = floorDiv(unixMs, 1000);
    const int64_t days = floorDiv(seconds, 86400);
    const int64_t inDay = seconds - days * 86400;
    int year, month, day;
    civilFromDays(days, year, month, day);
    char text[32];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02dZ", year, month, day, static_cast<int>(inDay / 3600),
                  static_cast<int>(inDay / 60 % 60), static_cast<int>(inDay % 60));
    return text;
}

std::vector<SavePart> sessionSaveParts(const SessionCut& cut, const SessionExportContext& context) {
    // The parts run after this function returns, so they share ownership of the state and hold
    // their own copies of what they need from the cut and context.
    auto state = std::make_shared<ExportState>();
    std::vector<SavePart> parts;

    parts.push_back({".trace", [state, cut, context](const ChunkSink& sink) -> std::string {
                         state->summary.reset();
                         state->figures.reset();
                         int64_t firstNs = 0;
                         if (!cut.spill.segments.empty()) firstNs = cut.spill.segments.front()->firstNs;
                         // The notes the trace carries; the replay takes each report's throttled mark
                         // from its line, as the summary here takes it from the spill.
                         const SessionContext notes = summaryContext(context);
                         std::string out = traceHeaderLine(context.version, utcText(unixMsOf(context, firstNs)),
                                                           context.device, true);
                         out += '\n' + inputNoteLine(notes.input) + '\n';
                         if (cut.spill.droppedReports > 0) {
                             out +=
                                 droppedNoteLine(utcText(unixMsOf(context, firstNs)), cut.spill.droppedReports) + '\n';
                         }
                         if (cut.lostReports > 0) {
                             out += lostNoteLine(cut.lostReports) + '\n';
                         }
                         if (!cut.problem.empty()) {
                             out += stoppedNoteLine(cut.problem) + '\n';
                         }
                         std::string problem;
                         const auto visit = [&](const RecordedReport& report) {
                             // A failed write cannot stop the reader from here, so the reports
                             // that follow are skipped and the first problem is kept.
                             if (!problem.empty()) return;
                             if (!state->hasFirst) {
                                 state->hasFirst = true;
                                 state->firstNs = report.timeNs;
                             }
                             state->summary.addReport(report.timeNs, report.motion, report.throttled);
                             appendReportLine(out, report.timeNs, report.motion, report.background, report.throttled);
                             // Checked after the append, so a chunk can be a little longer than
                             // 65,536 bytes.
                             if (out.size() >= kTraceChunk) {
                                 problem = writeAll(sink, out);
                                 out.clear();
                             }
                         };
                         // A segment something else removed: the rest is saved, and the gap says so.
                         state->missingReports = 0;
                         const auto missing = [&](const MissingSegment& gone) {
                             state->missingReports += gone.reports;
                             out += missingNoteLine(gone.reports, gone.path) + '\n';
                         };
                         // Both callbacks append to the same text, so a gap's note stands where
                         // the reader came upon it. A write problem is returned ahead of a read
                         // problem.
                         const std::string read = readSpillCut(cut.spill, visit, missing);
                         if (!problem.empty()) return problem;
                         if (!read.empty()) return read;
                         out += backgroundNoteLine(context.backgroundReports, context.deliveredReports);
                         out += '\n';
                         // What is left since the last chunk, with the closing note, still has to
                         // be written.
                         return writeAll(sink, out);
                     }});

    parts.push_back(
        {".json", [state, cut, context](const ChunkSink& sink) -> std::string {
             // The picture reuses these figures. Reports lost in recording and those in missing
             // segments are added up below: 3 and 5 give a lostReports of 8.
             const SessionFigures& figures = figuresOf(*state);
             // The program's notes beside the summary.
             const std::vector<JsonField> fields = {
                 {"version", jsonString(context.version)},
                 {"windowsBuild", std::to_string(context.windowsBuild)},
                 {"device", context.hasDevice ? jsonString(context.device) : "null"},
                 {"recordedFrom", state->hasFirst ? jsonString(utcText(unixMsOf(context, state->firstNs))) : "null"},
                 {"droppedReports", std::to_string(cut.spill.droppedReports)},
                 {"lostReports", std::to_string(cut.lostReports + state->missingReports)},
                 // Where the files end early: the recording stopped keeping reports.
                 {"recordingStopped", cut.problem.empty()
                                          ? "null"
                                          : "{\"at\":" + jsonString(utcText(unixMsOf(context, cut.stoppedAtNs))) +
                                                ",\"reason\":" + jsonString(cut.problem) + "}"},
             };
             const std::string json = summaryJson(figures, summaryContext(context), fields) + '\n';
             return writeAll(sink, json);
         }});

    parts.push_back({".svg", [state, context](const ChunkSink& sink) -> std::string {
                         return writeAll(sink, sessionSvg(state->summary, figuresOf(*state), summaryContext(context)));
                     }});
    return parts;
}
