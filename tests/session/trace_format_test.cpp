/*
 * Checks the text a recorded session is kept in, both ways: note lines are written and read back,
 * traces are read from memory and from a file, and the figures come out as one line of summary
 * JSON. A SessionContext gathers what the notes say, while a SessionSummary gathers the reports;
 * summaryJson joins the two at the end. Order matters in a trace, because whether a report counts
 * as throttled is decided when it is visited, from the input note read up to then. Most
 * expectations compare whole strings, so a change of key order, spacing or digits fails here.
 */
#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "session/trace_format.h"

namespace {

// Offers the line to the three note readers in turn and names the first that takes it; the readers
// after that one don't see the line. What a note says lands in the caller's context, so a context
// used for several calls gathers the notes of all of them.
std::string note(const std::string& line, SessionContext& context) {
    if (readTraceHeader(line.data(), line.size(), context)) return "header";
    if (readInputNote(line.data(), line.size(), context)) return "input";
    if (readBackgroundNote(line.data(), line.size(), context)) return "background";
    return "none";
}

}  // namespace

// The figures are nearly all different, so two swapped keys can't cancel out. They also pin the
// digits for each key: seconds keeps the ten digits of 6.000123456, while meanRateHz is cut to
// nine, 1000.12346.
TEST(SessionOutputTest, SummaryLineKeysOrderAndNumbers) {
    SessionFigures f;
    f.reports = 6001;
    f.seconds = 6.000123456;
    f.meanRateHz = 1000.123456789;  // nine significant digits
    f.baseIntervalUs = 1000.017;
    f.p1IntervalUs = 12.5;
    f.p99IntervalUs = 2001.5;
    f.longestGapUs = 4000;
    f.low1PercentHz = 970;
    f.missedReports = 119;
    f.lateReports = 60;
    f.unresolvedReports = 7;
    f.idleGaps = 2;
    f.idleSeconds = 1.5000001;
    f.motionLimitedShare = 2.0 / 3.0;
    f.motionSkippedBeats = 41;
    f.dropouts = 3;
    f.longestDropoutMs = 612.0000015;
    f.throttledReports = 250;
    SessionContext context;
    context.hasDevice = true;
    // The quotes and the line break must be escaped to keep the JSON valid and on one line; the
    // Chinese characters pass through as they are.
    context.device = "Acme \"Glide\"\n鼠标";
    // The background share comes from these two counts, not from the 6001 reports of the figures:
    // 1 / 3 gives 0.333333333.
    context.deliveredReports = 3;
    context.backgroundReports = 1;
    context.hasInput = true;
    context.input.windowsBuild = 22631;
    context.input.throttle.enabled = 1;
    // Two of the four throttle values stay unset. They are written as null inside the object, so a
    // reader can tell unknown from 0.
    context.input.throttle.durationMs = 8;
    EXPECT_EQ(summaryJson(f, context),
              "{\"summary\":{\"reports\":6001,\"seconds\":6.000123456,\"meanRateHz\":1000.12346,"
              "\"baseIntervalUs\":1000.017,\"p1IntervalUs\":12.5,\"p99IntervalUs\":2001.5,\"longestGapUs\":4000,"
              "\"low1PercentHz\":970,\"missedReports\":119,\"lateReports\":60,\"unresolvedReports\":7,"
              "\"idleGaps\":2,\"idleSeconds\":1.5000001,\"motionLimitedShare\":0.666666667,\"motionSkippedBeats\":41,"
              "\"dropouts\":3,"
              "\"longestDropoutMs\":612.0000015,\"backgroundShare\":0.333333333,"
              "\"backgroundThrottle\":{\"enabled\":1,\"forced\":null,\"durationMs\":8,\"leewayMs\":null},"
              "\"throttledReports\":250,"
              "\"device\":\"Acme \\\"Glide\\\"\\n鼠标\"}}");

    // An input note without any throttling value: null as well.
    context.input.throttle = BackgroundThrottle();
    // The count of throttled reports stays 250: it comes from the figures and does not depend on
    // the throttle values being known.
    EXPECT_NE(summaryJson(f, context).find(",\"backgroundThrottle\":null,\"throttledReports\":250,"),
              std::string::npos);

    // Unknown shares, dropouts and device are null.
    EXPECT_EQ(summaryJson(SessionFigures{}, SessionContext{}),
              "{\"summary\":{\"reports\":0,\"seconds\":0,\"meanRateHz\":0,\"baseIntervalUs\":0,\"p1IntervalUs\":0,"
              "\"p99IntervalUs\":0,\"longestGapUs\":0,\"low1PercentHz\":0,\"missedReports\":0,\"lateReports\":0,"
              "\"unresolvedReports\":0,\"idleGaps\":0,\"idleSeconds\":0,\"motionLimitedShare\":null,"
              "\"motionSkippedBeats\":null,"
              "\"dropouts\":null,"
              "\"longestDropoutMs\":null,\"backgroundShare\":null,\"backgroundThrottle\":null,"
              "\"throttledReports\":0,\"device\":null}}");
}

TEST(SessionOutputTest, TraceNotesReadBackWhatWasWritten) {
    SessionContext context;
    // The carriage return and the line feed in the label each become a space, hence the two spaces
    // before [USB]. A line break kept here would split the note into two lines of the trace.
    const std::string header =
        traceHeaderLine("v1.0.1 (2026-10-09)", "2026-12-13T22:00:00Z", "Pad, device: X\r\n[USB]");
    EXPECT_EQ(header,
              "# corvelle-probe v1.0.1 (2026-10-09), started 2026-12-13T22:00:00Z, device: Pad, device: X  [USB]");
    EXPECT_EQ(note(header, context), "header");
    EXPECT_TRUE(context.hasDevice);
    EXPECT_EQ(context.device, "Pad, device: X  [USB]");  // the first key starts the label

    EXPECT_EQ(backgroundNoteLine(12, 6001), "# background reports: 12 of 6001");
    // A trailing carriage return is accepted, so a trace with CRLF line ends gives the same notes.
    EXPECT_EQ(note(backgroundNoteLine(12, 6001) + "\r", context), "background");
    EXPECT_EQ(context.backgroundReports, 12);
    EXPECT_EQ(context.deliveredReports, 6001);
}

// Near misses of the header and the background note: a sign, a missing total, more background
// reports than reports, text after the end, a space in front, a number too large for 64 bits. The
// formats are strict, so an ordinary comment is not mistaken for a note.
TEST(SessionOutputTest, OtherCommentsAreNoNotes) {
    for (const char* line :
         {"# a comment", "", "#", "# corvelle-probe v1.0.1 without a device", "# background reports: 5",
          "# background reports: 5 of", "# background reports: -1 of 5", "# background reports: 6 of 5",
          "# background reports: 1 of 5 more", "# background reports: +1 of 5", " # background reports: 1 of 5",
          "# background reports: 99999999999999999999 of 5"}) {
        // A new context for each line shows that a refused line leaves the device flag and the
        // report count untouched.
        SessionContext context;
        EXPECT_EQ(note(line, context), "none") << line;
        EXPECT_FALSE(context.hasDevice) << line;
        EXPECT_EQ(context.deliveredReports, 0) << line;
    }
}

// The input note: what was written reads back, unknowns as null; only a note as written counts.
TEST(SessionOutputTest, InputNoteReadsBackWhatWasWritten) {
    struct Case {
        const char* name;
        InputNote input;
        const char* line;
    };
    // The ceiling in the expected text is derived from speed and bInterval. High speed with 1
    // gives 8000; full speed with 10 gives 125, which is 1000 / 8 and not 1000 / 10, so the
    // interval counts as the power of two below it. Without a bInterval the ceiling is null.
    const Case cases[] = {
        {"Windows 11, values and link known",
         {22631, {1u, std::nullopt, 8u, std::nullopt}, {UsbSpeed::High, 1u, false}},
         "# input: windows build 22631, background throttle "
         R"({"enabled":1,"forced":null,"durationMs":8,"leewayMs":null}, link )"
         R"({"linkSpeed":"high","bInterval":1,"ceilingHz":8000})"},
        {"forced, full speed",
         {22621, {1u, 1u, 4u, 2u}, {UsbSpeed::Full, 10u, false}},
         "# input: windows build 22621, background throttle "
         R"({"enabled":1,"forced":1,"durationMs":4,"leewayMs":2}, link )"
         R"({"linkSpeed":"full","bInterval":10,"ceilingHz":125})"},
        {"nothing known",
         {},
         "# input: windows build null, background throttle null, link "
         R"({"linkSpeed":null,"bInterval":null,"ceilingHz":null})"},
        {"speed only",
         {19045, {}, {UsbSpeed::SuperPlus, std::nullopt, false}},
         "# input: windows build 19045, background throttle null, link "
         R"({"linkSpeed":"superPlus","bInterval":null,"ceilingHz":null})"},
        {"the dashboard's: the throttled reports marked",
         {22631, {1u, std::nullopt, 8u, std::nullopt}, {}, true},
         "# input: windows build 22631, background throttle "
         R"({"enabled":1,"forced":null,"durationMs":8,"leewayMs":null}, link )"
         R"({"linkSpeed":null,"bInterval":null,"ceilingHz":null}, throttled reports marked)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string line = inputNoteLine(c.input);
        EXPECT_EQ(line, c.line);
        for (const std::string& written : {line, line + "\r"}) {
            SessionContext context;
            ASSERT_EQ(note(written, context), "input");
            EXPECT_TRUE(context.hasInput);
            EXPECT_EQ(context.input.windowsBuild, c.input.windowsBuild);
            // Comparing the JSON covers all four throttle values at once, the unknown ones
            // included.
            EXPECT_EQ(backgroundThrottleJson(context.input.throttle), backgroundThrottleJson(c.input.throttle));
            EXPECT_EQ(context.input.link.speed, c.input.link.speed);
            EXPECT_EQ(context.input.link.bInterval, c.input.link.bInterval);
            EXPECT_EQ(context.input.throttledMarked, c.input.throttledMarked);
            // An input note says nothing of the device, so it must not make one look known.
            EXPECT_FALSE(context.hasDevice);
        }
    }
}

// Which reports of a session Windows throttled: by the note's values, none without a note.
TEST(SessionOutputTest, ThrottledReportsFollowTheInputNote) {
    // One context serves the whole test: each accepted note replaces the values of the one before,
    // as the changing answers below show. The second argument says whether the report came in the
    // background, the third carries its own mark.
    SessionContext context;
    EXPECT_FALSE(sessionReportThrottled(context, true)) << "an older trace: nothing throttled";
    const std::string windows11 =
        "# input: windows build 22631, background throttle null, link "
        R"({"linkSpeed":null,"bInterval":null,"ceilingHz":null})";
    ASSERT_EQ(note(windows11, context), "input");
    // With no values known, build 22631 alone makes background reports throttled and leaves
    // foreground ones as they are.
    EXPECT_TRUE(sessionReportThrottled(context, true));
    EXPECT_FALSE(sessionReportThrottled(context, false));
    const std::string forced =
        "# input: windows build 22631, background throttle "
        R"({"enabled":null,"forced":1,"durationMs":null,"leewayMs":null}, link )"
        R"({"linkSpeed":null,"bInterval":null,"ceilingHz":null})";
    ASSERT_EQ(note(forced, context), "input");
    // Forced extends the throttling to reports in the foreground.
    EXPECT_TRUE(sessionReportThrottled(context, false));
    const std::string switchedOff =
        "# input: windows build 22631, background throttle "
        R"({"enabled":0,"forced":1,"durationMs":null,"leewayMs":null}, link )"
        R"({"linkSpeed":null,"bInterval":null,"ceilingHz":null})";
    ASSERT_EQ(note(switchedOff, context), "input");
    // Enabled 0 wins over forced 1: throttling that is switched off can't be forced.
    EXPECT_FALSE(sessionReportThrottled(context, true));
    const std::string windows10 =
        "# input: windows build 19045, background throttle null, link "
        R"({"linkSpeed":null,"bInterval":null,"ceilingHz":null})";
    ASSERT_EQ(note(windows10, context), "input");
    // Same null values and same background report as in the first note; only the build differs, so
    // the build decides.
    EXPECT_FALSE(sessionReportThrottled(context, true));
    // Marked: each report's mark, whatever the values say (they may have changed during the test).
    ASSERT_EQ(note(windows11 + ", throttled reports marked", context), "input");
    // Here a background report is not throttled and, on the next line, a foreground one is, each
    // the opposite of what the values alone would give.
    EXPECT_FALSE(sessionReportThrottled(context, true, false));
    EXPECT_TRUE(sessionReportThrottled(context, false, true));
    EXPECT_TRUE(sessionReportThrottled(context, true, true));
}

// Most lines are a valid note with one thing wrong, so each pins one rule: the build must be above
// 0 and fit 32 bits (4294967296 is one too many), the throttle keys must come in the written
// order, and nothing may follow the link but the exact ending about marks.
TEST(SessionOutputTest, OtherInputLinesAreNoNotes) {
    const std::string link = R"(, link {"linkSpeed":null,"bInterval":null,"ceilingHz":null})";
    // Valid as it stands; the substr(1) below cuts off its opening brace to make a broken object.
    const std::string throttle = R"({"enabled":1,"forced":null,"durationMs":8,"leewayMs":null})";
    const std::string lines[] = {
        "# input: windows build 22631",
        "# input: windows build 22631, background throttle null",
        "# input: windows build 0, background throttle null" + link,
        "# input: windows build -1, background throttle null" + link,
        "# input: windows build 4294967296, background throttle null" + link,
        "# input: windows build , background throttle null" + link,
        "# input: windows build 22631, background throttle {}" + link,
        "# input: windows build 22631, background throttle " + throttle.substr(1) + link,
        R"(# input: windows build 22631, background throttle {"forced":null,"enabled":1,"durationMs":8,"leewayMs":null})" +
            link,
        R"(# input: windows build 22631, background throttle {"enabled":-1,"forced":null,"durationMs":8,"leewayMs":null})" +
            link,
        "# input: windows build 22631, background throttle " + throttle +
            R"(, link {"linkSpeed":"fast","bInterval":null,"ceilingHz":null})",
        "# input: windows build 22631, background throttle " + throttle +
            R"(, link {"linkSpeed":"high","bInterval":1,"ceilingHz":-8000})",
        "# input: windows build 22631, background throttle " + throttle +
            R"(, link {"linkSpeed":"high,"bInterval":1,"ceilingHz":8000})",
        "# input: windows build 22631, background throttle " + throttle + link + " more",
        "# input: windows build 22631, background throttle " + throttle + link + ", throttled reports",
        "# input: windows build 22631, background throttle " + throttle + link + ", throttled reports marked ",
        " # input: windows build 22631, background throttle null" + link,
        "# input windows build 22631, background throttle null" + link,
    };
    for (const std::string& line : lines) {
        SessionContext context;
        EXPECT_EQ(note(line, context), "none") << line;
        EXPECT_FALSE(context.hasInput) << line;
    }
}

namespace {

// A trace as the dashboard saves one, with CRLF notes, a blank line, unknown motion, background
// and throttled marks, and a last line without its line break.
const std::string kGoldenTrace =
    "# Corvelle v1.0.1 (2026-10-09), started 2026-12-14T05:41:07Z, device: Desk mouse\r\n"
    "# input: windows build 22631, background throttle "
    R"({"enabled":1,"forced":null,"durationMs":8,"leewayMs":null}, link )"
    R"({"linkSpeed":"full","bInterval":1,"ceilingHz":1000}, throttled reports marked)"
    "\r\n"
    "# a comment\n"
    "clock 5000000\n"
    "report 1000000 3 -4\n"
    "report 2000000 1 0 1 1\n"
    "report 3000000 - - 1\n"
    "\n"
    "report 4000000 2 2 0 0\n"
    "report 6000000 0 1\n"
    "report 7000000 5 5 1 1\n"
    "report 8000000 1 1\n"
    "# background reports: 3 of 8";

// The summary line corvelle-replay --summary printed for it before its reading moved here.
const std::string kGoldenSummary =
    R"({"summary":{"reports":7,"seconds":0.007,"meanRateHz":857.142857,"baseIntervalUs":1000,)"
    R"("p1IntervalUs":1000,"p99IntervalUs":2000,"longestGapUs":2000,"low1PercentHz":0,"missedReports":0,)"
    R"("lateReports":0,"unresolvedReports":5,"idleGaps":0,"idleSeconds":0,"motionLimitedShare":0,)"
    R"("motionSkippedBeats":0,"dropouts":0,"longestDropoutMs":0,"backgroundShare":0.375,)"
    R"("backgroundThrottle":{"enabled":1,"forced":null,"durationMs":8,"leewayMs":null},)"
    R"("throttledReports":2,"device":"Desk mouse"}})";

// What one pass over a trace yields. Texts, numbers and notes run in parallel, one element for
// each visited line. The context is filled by readTrace and the summary by the visitor from
// collect.
struct Read {
    std::vector<std::string> texts;
    std::vector<long long> numbers;
    std::vector<TraceNote> notes;
    SessionSummary summary;
    SessionContext context;
};

// The visitor keeps a reference to r, so r must outlive the read. Pass r.context to the same
// readTrace call, as the visitor looks there for the input note when it judges a report.
TraceVisit collect(Read& r) {
    return [&r](const TraceEntry& entry) {
        // Copies the text out of the entry by pointer and length, so it can be compared after the
        // read is over and the file closed.
        r.texts.emplace_back(entry.text, entry.length);
        r.numbers.push_back(entry.number);
        r.notes.push_back(entry.note);
        if (entry.line.command == TraceCommand::Report) {
            r.summary.addReport(entry.line.value, entry.line.motion,
                                sessionReportThrottled(r.context, entry.line.background, entry.line.throttled));
        }
        // A reset clears the figures only; what the notes said stays in the context.
        if (entry.line.command == TraceCommand::Reset) r.summary.reset();
        return true;
    };
}

}  // namespace

// The expected figures can be followed by hand: 7 reports from 1000000 to 8000000 ns make 6
// intervals in 0.007 s, so 857.142857 Hz. The background share is 3 / 8 from the closing note,
// although the trace holds 7 reports. Two reports carry the throttled mark; the one at 3000000 is
// in the background but unmarked and does not count.
TEST(TraceReaderTest, GoldenTraceGivesTheSameSummaryLine) {
    Read r;
    readTrace(kGoldenTrace.data(), kGoldenTrace.size(), r.context, collect(r));
    EXPECT_EQ(summaryJson(r.summary.figures(), r.context), kGoldenSummary);

    // Comments and the blank line are visited and numbered too, which makes 13 entries for the 13
    // lines. The texts come without their line ends, CRLF included, and the last line counts
    // although no line break closes it.
    ASSERT_EQ(r.texts.size(), 13u);
    EXPECT_EQ(r.texts[0], "# Corvelle v1.0.1 (2026-10-09), started 2026-12-14T05:41:07Z, device: Desk mouse");
    EXPECT_EQ(r.texts[12], "# background reports: 3 of 8");
    EXPECT_EQ(r.numbers[12], 13);
    EXPECT_EQ(r.notes[0], TraceNote::Header);
    EXPECT_EQ(r.notes[1], TraceNote::Input);
    EXPECT_EQ(r.notes[2], TraceNote::None);
    EXPECT_EQ(r.notes[12], TraceNote::Background);
}

// The file form reads in chunks: lines cut by a chunk's end come out whole, numbered as the text
// form numbers them.
TEST(TraceReaderTest, FileAcrossChunksReadsAsTheText) {
    std::string trace;
    // Makes over half a million bytes, with lines that grow longer as i does, so chunk ends fall
    // at varying places within lines.
    for (int i = 0; i < 20000; ++i)
        trace += "clock " + std::to_string(i * 1000) + "\nreport " + std::to_string(i) + "\n";
    trace += kGoldenTrace;
    Read fromText;
    readTrace(trace.data(), trace.size(), fromText.context, collect(fromText));
    std::FILE* file = std::tmpfile();
    ASSERT_NE(file, nullptr);
    ASSERT_EQ(std::fwrite(trace.data(), 1, trace.size(), file), trace.size());
    // Back to the start before reading: the write left the position at the end, and C requires
    // repositioning a stream between writing and reading.
    std::rewind(file);
    Read fromFile;
    EXPECT_TRUE(readTrace(file, fromFile.context, collect(fromFile)));
    std::fclose(file);
    EXPECT_EQ(fromFile.texts, fromText.texts);
    EXPECT_EQ(fromFile.numbers, fromText.numbers);
    // Two lines for each of the 20000 rounds and the 13 of the golden trace.
    EXPECT_EQ(fromFile.texts.size(), 40013u);
    EXPECT_EQ(summaryJson(fromFile.summary.figures(), fromFile.context),
              summaryJson(fromText.summary.figures(), fromText.context));
}

TEST(TraceReaderTest, StopsWhenTheVisitSaysSo) {
    const std::string trace = "report 1\nreport x\nreport 3\n";
    std::vector<long long> seen;
    SessionContext notes;
    readTrace(trace.data(), trace.size(), notes, [&](const TraceEntry& entry) {
        seen.push_back(entry.number);
        return entry.line.command != TraceCommand::Invalid;
    });
    EXPECT_EQ(seen, (std::vector<long long>{1, 2}));
}

// The dashboard's fields follow the summary in the order given, as the saved JSON has them.
TEST(TraceReaderTest, SummaryLineWithTheProgramsFields) {
    Read r;
    readTrace(kGoldenTrace.data(), kGoldenTrace.size(), r.context, collect(r));
    // The values of the extra fields go in as raw JSON: text has to pass through jsonString for
    // its quotes, while 22631 and null stand as given.
    const std::string json = summaryJson(
        r.summary.figures(), r.context,
        {{"version", jsonString("v1.0.1 (2026-10-09)")}, {"windowsBuild", "22631"}, {"recordingStopped", "null"}});
    // Cuts the closing brace off the golden line and adds the fields after it, so they sit beside
    // the summary object and not inside it.
    EXPECT_EQ(json, kGoldenSummary.substr(0, kGoldenSummary.size() - 1) +
                        R"x(,"version":"v1.0.1 (2026-10-09)","windowsBuild":22631,"recordingStopped":null})x");
}

// The notes of a recording the dashboard saved, as they read.
TEST(TraceWriterTest, SavedRecordingNotes) {
    // These four notes come back without a line break, so whoever writes them to a trace has to
    // add it.
    EXPECT_EQ(droppedNoteLine("2026-12-14T05:41:07Z", 12),
              "# recorded from 2026-12-14T05:41:07Z: the 12 reports before it were dropped to keep the recording "
              "within its size");
    EXPECT_EQ(lostNoteLine(3), "# 3 reports could not be recorded (the recorder fell behind)");
    EXPECT_EQ(stoppedNoteLine("the disk is full"), "# the recording stopped early: the disk is full");
    // The path stands in the note with plain single backslashes; notes are not escaped the way
    // JSON is.
    EXPECT_EQ(missingNoteLine(7, "C:\\t\\seg-2"),
              "# 7 reports are missing here: C:\\t\\seg-2 was removed before the save could read it");
    std::string lines;
    // Unlike the notes above, the clock line and the three constants bring their own line break,
    // so they can be strung together directly. A negative clock value keeps its sign.
    appendClockLine(lines, -5);
    lines += kUpdateLine;
    lines += kResetLine;
    lines += kSnapshotLine;
    EXPECT_EQ(lines, "clock -5\nupdate\nreset\nsnapshot\n");
}
