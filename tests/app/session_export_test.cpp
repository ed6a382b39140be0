/*
 * Runs the session export on a made-up recording and checks the trace, JSON and SVG texts that
 * come out. Spilled sends its reports through a real SessionSpill and keeps a copy in memory; its
 * cut and context() go into sessionSaveParts, and the parts are drained into strings by writeParts
 * or saved through MemoryFiles. The texts are compared with the copy, so its vectors must match
 * the spilled reports index for index. The two clock anchors in context() turn report times into
 * the expected dates.
 */
#include "app/session_export.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <unistd.h>
#include <vector>

#include "session/trace_format.h"
#include "session/session_summary.h"
#include "diag/utf8_files.h"

namespace {

// Runs the parts in order, each into its own text.
std::vector<std::string> writeParts(const std::vector<SavePart>& parts) {
    std::vector<std::string> out;
    for (const SavePart& part : parts) {
        std::string text;
        // Both the sink and the part report trouble as text, and an empty string means success.
        // The sink here returns one each time, so a problem can come only from the part itself.
        const std::string problem = part.content([&](const char* data, std::size_t size) -> std::string {
            text.append(data, size);
            return {};
        });
        EXPECT_EQ(problem, "") << part.extension;
        out.push_back(text);
    }
    return out;
}

// Spilled's first report lies exactly on the steady anchor, so it is dated with the wall anchor
// itself, 05:41:07. deliveredReports is a figure handed over, not a count of the spill: the
// trace's notes carry 3000 although Spilled holds 2940 reports. The quotes in the device name are
// there to be escaped in the JSON.
SessionExportContext context() {
    SessionExportContext c;
    c.version = "v1.0.1 (2026-10-09)";
    c.windowsBuild = 22631;
    c.throttle.durationMs = 8;
    c.hasDevice = true;
    c.device = "Logitech G Pro \"Wireless\" [USB]";
    c.link.speed = UsbSpeed::Full;
    c.link.bInterval = 1;
    c.deliveredReports = 3000;
    c.backgroundReports = 600;
    c.wallAnchorMs = 1'797'226'867'000;  // 2026-12-14T05:41:07Z
    c.steadyAnchorNs = 10'000'000'000;
    return c;
}

// A 1000 Hz stream of 3 s with every 50th report left out, spilled in small segments; a hand's
// small motion, every fifth report in the background, those of the first two seconds throttled
// (the user switched the throttle off after them).
struct Spilled {
    std::vector<int64_t> times;
    std::vector<RecordedReport> reports;
    std::unique_ptr<SessionSpill> spill;

    // The default limit, 1 GiB, is far more than these reports need, so none are dropped; a small
    // limit makes the spill give up its oldest part.
    explicit Spilled(uint64_t limitBytes = uint64_t{1} << 30) {
        SpillSettings settings;
        // The process id keeps the spill files of test runs going on at the same time apart.
        settings.pathPrefix = testing::TempDir() + "export-" + std::to_string(getpid()) + "-";
        // Segments this small split the recording into more than four files, which the test that
        // removes one from the middle depends on.
        settings.segmentBytes = 1024;
        settings.limitBytes = limitBytes;
        spill = std::make_unique<SessionSpill>(settings);
        for (int i = 0; i < 3000; ++i) {
            if (i % 50 == 49) continue;
            // The jitter is at most 6 * 3'000 = 18'000 ns, far below the 1'000'000 ns spacing, so
            // times keep rising and no two are equal. That lets a test find a report by its time.
            times.push_back(10'000'000'000 + int64_t{1'000'000} * i + (i % 7) * 3'000);
            RecordedReport report;
            report.timeNs = times.back();
            report.motion = ReportMotion{i % 3 - 1, 2, true};
            report.background = i % 5 == 0;
            // Of the 600 background reports, those with i below 2000 are throttled, which makes
            // 400. None of the skipped indexes is a multiple of five, so the gaps take nothing
            // from either count.
            report.throttled = report.background && i < 2000;
            reports.push_back(report);
        }
        spill->add(reports.data(), reports.size());
    }

    // Fills in the spill's part alone. The other fields keep their defaults, which the export
    // writes as a recording that did not stop; a test that needs a stop sets them on its own copy.
    SessionCut cut() const {
        SessionCut c;
        c.spill = spill->cut();
        return c;
    }
};

// A time before the epoch is rounded down to the whole second, not towards zero: -1 ms belongs to
// 23:59:59 of the day before.
TEST(UtcText, DatesAroundTheEpochAndLeapDays) {
    EXPECT_EQ(utcText(0), "1970-01-01T00:00:00Z");
    EXPECT_EQ(utcText(1'797'226'867'000), "2026-12-14T05:41:07Z");
    EXPECT_EQ(utcText(951'782'400'000), "2000-02-29T00:00:00Z");
    EXPECT_EQ(utcText(-1), "1969-12-31T23:59:59Z");
}

TEST(SessionSaveParts, TheTraceReplaysToTheSummaryTheJsonCarries) {
    const Spilled spilled;
    const std::vector<SavePart> parts = sessionSaveParts(spilled.cut(), context());
    ASSERT_EQ(parts.size(), 3u);
    EXPECT_STREQ(parts[0].extension, ".trace");
    EXPECT_STREQ(parts[1].extension, ".json");
    EXPECT_STREQ(parts[2].extension, ".svg");
    const std::vector<std::string> files = writeParts(parts);

    // Read the trace back as corvelle-replay does: every line valid, the reports in order, the
    // notes giving the device and the background share.
    SessionSummary replayed;
    SessionContext notes;
    std::vector<int64_t> reports;
    std::vector<RecordedReport> motions;
    bool allValid = true;
    readTrace(files[0].data(), files[0].size(), notes, [&](const TraceEntry& entry) {
        const TraceLine& parsed = entry.line;
        EXPECT_NE(parsed.command, TraceCommand::Invalid) << std::string(entry.text, entry.length);
        // A fatal assertion cannot be used in a lambda that returns a value, so validity is
        // gathered here and asserted once the reading is done.
        allValid = allValid && parsed.command != TraceCommand::Invalid;
        if (parsed.command == TraceCommand::Report) {
            reports.push_back(parsed.value);
            motions.push_back({parsed.value, parsed.motion, parsed.background, parsed.throttled});
            replayed.addReport(parsed.value, parsed.motion,
                               sessionReportThrottled(notes, parsed.background, parsed.throttled));
        }
        return true;
    });
    ASSERT_TRUE(allValid);
    EXPECT_EQ(reports, spilled.times);
    // Must be fatal, since the loop below indexes both vectors by the same i.
    ASSERT_EQ(motions.size(), spilled.reports.size());
    for (std::size_t i = 0; i < motions.size(); ++i) {
        ASSERT_TRUE(motions[i].motion.known) << i;
        EXPECT_EQ(motions[i].motion.dx, spilled.reports[i].motion.dx) << i;
        EXPECT_EQ(motions[i].motion.dy, spilled.reports[i].motion.dy) << i;
        EXPECT_EQ(motions[i].background, spilled.reports[i].background) << i;
        EXPECT_EQ(motions[i].throttled, spilled.reports[i].throttled) << i;
    }
    EXPECT_EQ(files[0].rfind("# Corvelle v1.0.1 (2026-10-09), started 2026-12-14T05:41:07Z, device: ", 0), 0u)
        << files[0].substr(0, 120);
    EXPECT_TRUE(notes.hasDevice);
    EXPECT_EQ(notes.device, context().device);
    EXPECT_EQ(notes.deliveredReports, 3000);
    EXPECT_EQ(notes.backgroundReports, 600);
    // The input note, second: the values as last read, and that the report lines mark which
    // reports Windows throttled (decided as they came, not from these values).
    EXPECT_NE(files[0].find("\n# input: windows build 22631, background throttle "
                            R"({"enabled":null,"forced":null,"durationMs":8,"leewayMs":null}, link )"
                            R"({"linkSpeed":"full","bInterval":1,"ceilingHz":1000}, throttled reports marked)"
                            "\n"),
              std::string::npos)
        << files[0].substr(0, 400);
    EXPECT_TRUE(notes.hasInput);
    int64_t background = 0;
    int64_t throttled = 0;
    for (const RecordedReport& r : spilled.reports) {
        background += r.background ? 1 : 0;
        throttled += r.throttled ? 1 : 0;
    }
    // With 400 throttled out of 600 in the background, the count differs from both none and the
    // whole background, so a summary that ignored the marks could not match it by chance.
    EXPECT_GT(throttled, 0);
    EXPECT_LT(throttled, background);
    // The reports flagged as they came, not those the values at the save would throttle.
    EXPECT_EQ(replayed.figures().throttledReports, throttled);

    const std::string summary = summaryJson(replayed.figures(), notes);
    // The JSON file starts with the replayed summary, key for key, and then adds keys of its own.
    // The summary's closing brace is therefore cut off before the comparison, and rfind with
    // position 0 tests for a prefix.
    ASSERT_EQ(files[1].rfind(summary.substr(0, summary.size() - 1), 0), 0u) << files[1];
    EXPECT_NE(files[1].find("\"missedReports\":"), std::string::npos);
    EXPECT_NE(files[1].find(",\"version\":\"v1.0.1 (2026-10-09)\""), std::string::npos) << files[1];
    EXPECT_NE(files[1].find(",\"windowsBuild\":22631"), std::string::npos);
    EXPECT_NE(files[1].find(",\"throttledReports\":" + std::to_string(throttled) + ","), std::string::npos);
    EXPECT_NE(files[1].find(",\"device\":\"Logitech G Pro \\\"Wireless\\\" [USB]\""), std::string::npos);
    EXPECT_NE(files[1].find(",\"recordedFrom\":\"2026-12-14T05:41:07Z\""), std::string::npos);
    EXPECT_NE(files[1].find(",\"droppedReports\":0"), std::string::npos);
    EXPECT_EQ(files[1].back(), '\n');
    EXPECT_EQ(files[1].find('\n'), files[1].size() - 1);  // one line

    EXPECT_EQ(files[2].rfind("<svg", 0), 0u);
    EXPECT_NE(files[2].find("</svg>"), std::string::npos);
}

TEST(SessionSaveParts, ASessionThatLostItsOldestPartSaysFromWhenItStarts) {
    const Spilled spilled(4096);  // about 1300 reports kept
    const SessionCut cut = spilled.cut();
    ASSERT_GT(cut.spill.droppedReports, 0);
    const std::vector<std::string> files = writeParts(sessionSaveParts(cut, context()));
    // Reports are dropped from the oldest on, so the number dropped is also the index of the first
    // one kept.
    const int64_t firstKept = spilled.times[static_cast<std::size_t>(cut.spill.droppedReports)];
    // The distance from the steady anchor is in nanoseconds and the wall anchor in milliseconds,
    // hence the division by 1'000'000 before they are added.
    const std::string from = utcText(context().wallAnchorMs + (firstKept - context().steadyAnchorNs) / 1'000'000);
    EXPECT_NE(files[0].find("# recorded from " + from + ": the " + std::to_string(cut.spill.droppedReports) +
                            " reports before it were dropped"),
              std::string::npos)
        << files[0].substr(0, 300);
    EXPECT_NE(files[0].find("report " + std::to_string(firstKept) + " "), std::string::npos);
    EXPECT_EQ(files[0].find("report " + std::to_string(spilled.times.front()) + " "), std::string::npos);
    EXPECT_NE(files[1].find("\"recordedFrom\":\"" + from + "\""), std::string::npos) << files[1];
    EXPECT_NE(files[1].find("\"droppedReports\":" + std::to_string(cut.spill.droppedReports)), std::string::npos);
}

// The file system in memory: a folder "D:" holding whatever the save writes.
struct MemoryFiles {
    std::map<std::string, std::string> files;

    // The operations capture this, so the MemoryFiles must outlive the SaveFileOps made from it.
    // As with the sinks, an empty string from an operation means that it succeeded.
    SaveFileOps ops() {
        SaveFileOps o;
        o.makeFolder = [](const std::string&) { return std::string(); };
        o.exists = [this](const std::string& path) { return files.count(path) > 0; };
        o.writeFile = [this](const std::string& path, const ContentWriter& content) {
            std::string& data = files[path];
            return content([&](const char* bytes, std::size_t size) {
                data.append(bytes, size);
                return std::string();
            });
        };
        o.rename = [this](const std::string& from, const std::string& to) {
            files[to] = files[from];
            files.erase(from);
            return std::string();
        };
        o.remove = [this](const std::string& path) { files.erase(path); };
        return o;
    }
};

// The saved JSON's last key says whether the recording stopped before the save, and when (UTC,
// dated like recordedFrom) and why: null for a whole session, else the moment of the first report
// the files do not hold and the spill's reason.
TEST(SessionSaveParts, TheJsonSaysWhetherTheRecordingStopped) {
    const Spilled spilled;
    struct Case {
        const char* name;
        std::string problem;
        int64_t stoppedAtNs;
        std::string expected;
    };
    const Case cases[] = {
        {"kept every report", "", 0, ",\"lostReports\":0,\"recordingStopped\":null}\n"},
        {"stopped 2.5 s after the anchor", "C:\\Temp\\corvelle-session-7-1.spill: 磁盘空间不足。", 12'500'000'000,
         ",\"lostReports\":0,\"recordingStopped\":{\"at\":\"2026-12-14T05:41:09Z\","
         "\"reason\":\"C:\\\\Temp\\\\corvelle-session-7-1.spill: 磁盘空间不足。\"}}\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The stop is written into a fresh cut by hand, so no disk has to fill up. 12'500'000'000
        // ns is 2.5 s after the anchor at 05:41:07, and the half second is cut off: 05:41:09.
        SessionCut cut = spilled.cut();
        cut.problem = c.problem;
        cut.stoppedAtNs = c.stoppedAtNs;
        MemoryFiles disk;
        const SaveOutcome outcome =
            saveSessionFiles(disk.ops(), "D:", "corvelle-20261214-054112", sessionSaveParts(cut, context()));
        ASSERT_TRUE(outcome.ok) << outcome.reason;
        const std::string& json = disk.files["D:\\corvelle-20261214-054112.json"];
        // Guards the subtraction below, which would wrap round for a shorter text and make substr
        // throw. It also catches a file that was not written, as the map then yields an empty
        // string.
        ASSERT_GE(json.size(), c.expected.size()) << json;
        EXPECT_EQ(json.substr(json.size() - c.expected.size()), c.expected) << json;
        EXPECT_EQ(json.find("recordingStopped"), json.rfind("recordingStopped"));  // once
    }
}

// A segment something else removed before the save read it: the save goes on with the rest, the
// trace says where and how many reports are missing, and the JSON counts them as lost.
TEST(SessionSaveParts, ASegmentRemovedBeforeTheSaveIsNotedAndCountedAsLost) {
    const Spilled spilled;
    const SessionCut cut = spilled.cut();
    // Segment 2 needs neighbours on both sides, so that the note's place among the remaining
    // reports can be checked.
    ASSERT_GT(cut.spill.segments.size(), 4u);
    const std::string gone = cut.spill.segments[2]->path;
    const int64_t missing = cut.spill.segmentReports[2];
    ASSERT_GT(missing, 0);
    // The file goes after the cut was taken and before the parts are run, so the cut still lists a
    // segment that can no longer be read.
    ASSERT_TRUE(removeFile(gone));
    const std::vector<std::string> files = writeParts(sessionSaveParts(cut, context()));

    const std::string note =
        "# " + std::to_string(missing) + " reports are missing here: " + gone + " was removed before the save";
    const std::size_t noted = files[0].find(note);
    ASSERT_NE(noted, std::string::npos) << files[0].substr(0, 300);
    // In its place: after the reports of the segments before it, before those after it.
    const int64_t before = cut.spill.segmentReports[0] + cut.spill.segmentReports[1];
    const auto reportAt = [&](int64_t i) { return "report " + std::to_string(spilled.times[i]) + " "; };
    // find gives npos, the largest value, for a report that is absent, so this also fails if the
    // last report before the gap was lost.
    EXPECT_LT(files[0].find(reportAt(before - 1)), noted);
    EXPECT_EQ(files[0].find(reportAt(before)), std::string::npos);
    EXPECT_GT(files[0].find(reportAt(before + missing)), noted);
    std::size_t lines = 0;
    // The leading newline ties the match to the start of a line, which keeps the word inside the
    // notes from being counted. The trace opens with a note, so no report is passed over for want
    // of a newline before it.
    for (std::size_t at = files[0].find("\nreport "); at != std::string::npos;
         at = files[0].find("\nreport ", at + 1)) {
        ++lines;
    }
    EXPECT_EQ(static_cast<int64_t>(lines), static_cast<int64_t>(spilled.times.size()) - missing);
    EXPECT_NE(files[1].find(",\"lostReports\":" + std::to_string(missing) + ",\"recordingStopped\":null}"),
              std::string::npos)
        << files[1];
    EXPECT_NE(files[1].find("\"reports\":" + std::to_string(lines) + ","), std::string::npos) << files[1];
}

// The sink's own reason must come back unchanged as the part's problem, and the single call shows
// that no more text is offered once the sink has refused some.
TEST(SessionSaveParts, ASinkThatFailsStopsTheTrace) {
    const Spilled spilled;
    const std::vector<SavePart> parts = sessionSaveParts(spilled.cut(), context());
    std::size_t calls = 0;
    const std::string problem = parts[0].content([&](const char*, std::size_t) -> std::string {
        ++calls;
        return "磁盘空间不足。";
    });
    EXPECT_EQ(problem, "磁盘空间不足。");
    EXPECT_EQ(calls, 1u);
}

}  // namespace
