/*
 * Pins the text of a session as exact strings: the JSON summary line, and the two trace comment
 * lines, which are written and then read back. The readers put what they find into a
 * SessionContext, the type from which the summary takes its device and background share.
 */
#include <string>

#include <gtest/gtest.h>

#include "session/session_output.h"

namespace {

std::string note(const std::string& line, SessionContext& context) {
    if (readTraceHeader(line.data(), line.size(), context)) return "header";
    if (readBackgroundNote(line.data(), line.size(), context)) return "background";
    return "none";
}

}  // namespace

TEST(SessionOutputTest, SummaryLineKeysOrderAndNumbers) {
    SessionFigures f;
    f.reports = 6001;
    // Ten significant digits that must all come out, while the rate below is rounded to
    // 1000.12346.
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
    SessionContext context;
    context.hasDevice = true;
    // The quote and the newline must be escaped to keep the JSON valid and on one line; the
    // non-ASCII characters pass through unchanged.
    context.device = "Acme \"Glide\"\n鼠标";
    // The background share is 1 / 3, printed as 0.333333333; with no delivered reports it is null.
    context.deliveredReports = 3;
    context.backgroundReports = 1;
    EXPECT_EQ(summaryJson(f, context),
              "{\"summary\":{\"reports\":6001,\"seconds\":6.000123456,\"meanRateHz\":1000.12346,"
              "\"baseIntervalUs\":1000.017,\"p1IntervalUs\":12.5,\"p99IntervalUs\":2001.5,\"longestGapUs\":4000,"
              "\"low1PercentHz\":970,\"missedReports\":119,\"lateReports\":60,\"unresolvedReports\":7,"
              "\"idleGaps\":2,\"idleSeconds\":1.5000001,\"motionLimitedShare\":0.666666667,\"motionSkippedBeats\":41,"
              "\"dropouts\":3,"
              "\"longestDropoutMs\":612.0000015,\"backgroundShare\":0.333333333,"
              "\"device\":\"Acme \\\"Glide\\\"\\n鼠标\"}}");

    // Unknown shares, dropouts and device are null.
    EXPECT_EQ(summaryJson(SessionFigures{}, SessionContext{}),
              "{\"summary\":{\"reports\":0,\"seconds\":0,\"meanRateHz\":0,\"baseIntervalUs\":0,\"p1IntervalUs\":0,"
              "\"p99IntervalUs\":0,\"longestGapUs\":0,\"low1PercentHz\":0,\"missedReports\":0,\"lateReports\":0,"
              "\"unresolvedReports\":0,\"idleGaps\":0,\"idleSeconds\":0,\"motionLimitedShare\":null,"
              "\"motionSkippedBeats\":null,"
              "\"dropouts\":null,"
              "\"longestDropoutMs\":null,\"backgroundShare\":null,\"device\":null}}");
}

TEST(SessionOutputTest, TraceNotesReadBackWhatWasWritten) {
    SessionContext context;
    // The label holds the separator itself and a line break. CR and LF each become a space, hence
    // the two before [USB], so the header stays one line.
    const std::string header =
        traceHeaderLine("v1.0.1 (2026-10-09)", "2026-12-13T22:00:00Z", "Pad, device: X\r\n[USB]");
    EXPECT_EQ(header,
              "# corvelle-probe v1.0.1 (2026-10-09), started 2026-12-13T22:00:00Z, device: Pad, device: X  [USB]");
    EXPECT_EQ(note(header, context), "header");
    EXPECT_TRUE(context.hasDevice);
    EXPECT_EQ(context.device, "Pad, device: X  [USB]");  // the first key starts the label

    EXPECT_EQ(backgroundNoteLine(12, 6001), "# background reports: 12 of 6001");
    // The carriage return of a CRLF line end must not spoil the match.
    EXPECT_EQ(note(backgroundNoteLine(12, 6001) + "\r", context), "background");
    EXPECT_EQ(context.backgroundReports, 12);
    EXPECT_EQ(context.deliveredReports, 6001);
}

TEST(SessionOutputTest, OtherCommentsAreNoNotes) {
    // A background note needs two unsigned counts, the first no greater than the second, with
    // nothing before or after; the twenty-digit count exceeds 64 bits.
    for (const char* line :
         {"# a comment", "", "#", "# corvelle-probe v1.0.1 without a device", "# background reports: 5",
          "# background reports: 5 of", "# background reports: -1 of 5", "# background reports: 6 of 5",
          "# background reports: 1 of 5 more", "# background reports: +1 of 5", " # background reports: 1 of 5",
          "# background reports: 99999999999999999999 of 5"}) {
        SessionContext context;
        EXPECT_EQ(note(line, context), "none") << line;
        EXPECT_FALSE(context.hasDevice) << line;
        // "6 of 5" holds two readable numbers, so the total may be stored only once the pair has
        // been checked.
        EXPECT_EQ(context.deliveredReports, 0) << line;
    }
}
