/*
 * GoogleTest cases that drive the session spill through its whole path: reports are encoded as
 * time deltas plus motion, appended to numbered segment files, frozen in a SpillCut and decoded
 * again by readSpillCut. The first cases test the encoding in memory, the middle ones work on real
 * files in the temporary folder, and the last two judge file names alone. A cut shares its
 * segments with the spill that made it, so a segment's file may go only once neither needs it.
 * Cases that look for leftover files therefore let both leave scope first.
 */
#include "app/session_spill.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

#include "diag/utf8_files.h"

namespace {

// A segment the reader finds missing: none in these cases.
void noneMissing(const MissingSegment& segment) {
    ADD_FAILURE() << "missing: " << segment.path;
}

// Decodes the whole cut into its time points, in the order the reader delivers them. An empty
// string from readSpillCut means success. The check does not stop the test, so after a problem the
// caller still gets the times read up to there.
std::vector<int64_t> readAll(const SpillCut& cut) {
    std::vector<int64_t> times;
    const std::string problem = readSpillCut(
        cut, [&](const RecordedReport& r) { times.push_back(r.timeNs); }, noneMissing);
    EXPECT_EQ(problem, "");
    return times;
}

// Time points as a hand's reports: small known motion, in the foreground.
void addTimes(SessionSpill& spill, const int64_t* times, std::size_t count) {
    std::vector<RecordedReport> reports(count);
    for (std::size_t i = 0; i < count; ++i) {
        reports[i].timeNs = times[i];
        // For times from zero up, dx stays within -3 to 3: 1'000'000 % 7 is 1, which gives -2.
        // Moves this small keep a report at about 5 bytes for 1 ms steps, and the segment sizes
        // chosen in the cases below count on that.
        reports[i].motion = ReportMotion{static_cast<int32_t>(times[i] % 7) - 3, 1, true};
    }
    spill.add(reports.data(), reports.size());
}

// The process id keeps test runs going on at the same time apart, and the name does so for the
// cases within one run. The spill adds a number and an ending, so "keep" gives a file such as
// spill-123-keep-0.spill.
std::string prefix(const char* name) {
    return testing::TempDir() + "spill-" + std::to_string(getpid()) + "-" + name + "-";
}

// The path is taken as UTF-8 on every platform; a plain narrow string would go through the ANSI
// code page on Windows.
bool fileExists(const std::string& path) {
    return std::filesystem::exists(std::filesystem::u8path(path));
}

TEST(TimeDelta, RoundTripsAnyDifferenceAndStaysSmallForReportIntervals) {
    const int64_t previous = 123'456'789'012;
    // Zero, both signs, a value just past 32 bits (4'294'967'296 is 2 to the power 32) and 2 to
    // the power 54 either way. Time points may run backwards, so a negative delta is ordinary
    // input.
    const int64_t deltas[] = {
        0, 1, -1, 125, 1'000'000, 8'000'000, -250'000, 4'294'967'296, INT64_C(1) << 54, -(INT64_C(1) << 54)};
    for (const int64_t delta : deltas) {
        SCOPED_TRACE(delta);
        std::string out;
        appendTimeDelta(out, previous, previous + delta);
        const unsigned char* p = reinterpret_cast<const unsigned char*>(out.data());
        int64_t t = 0;
        ASSERT_TRUE(readTimeDelta(p, p + out.size(), previous, t));
        EXPECT_EQ(t, previous + delta);
        // The reader must stop exactly behind the bytes it used, because in a segment the next
        // data follows at once with no separator.
        EXPECT_EQ(p, reinterpret_cast<const unsigned char*>(out.data()) + out.size());
    }
    const auto bytesFor = [&](int64_t delta) {
        std::string out;
        appendTimeDelta(out, previous, previous + delta);
        return out.size();
    };
    EXPECT_EQ(bytesFor(125'000), 3u);                          // 8000 Hz
    EXPECT_EQ(bytesFor(1'000'000), 3u);                        // 1000 Hz
    EXPECT_EQ(bytesFor(8'000'000), 4u);                        // 125 Hz
    EXPECT_LE(bytesFor(INT64_C(31'536'000'000'000'000)), 8u);  // a year
}

TEST(TimeDelta, ACutOffGroupIsNotRead) {
    std::string out;
    appendTimeDelta(out, 0, 1'000'000);
    const unsigned char* p = reinterpret_cast<const unsigned char*>(out.data());
    int64_t t = 0;
    // The end is set one byte early. Besides returning false, the call must leave the pointer
    // where it was, so that a caller can try again from the same place once more bytes are there.
    EXPECT_FALSE(readTimeDelta(p, p + out.size() - 1, 0, t));
    EXPECT_EQ(p, reinterpret_cast<const unsigned char*>(out.data()));
}

// Each report comes back as it went in: time, motion (known or not) and both flags; motion too
// large for the report's bytes comes back unknown, the rest of the report intact.
TEST(SpilledReport, RoundTripsTimeMotionAndFlagsWithinItsBytes) {
    struct Case {
        int64_t deltaNs;
        ReportMotion motion;
        bool background, throttled;
        std::size_t bytes;  // what it takes
        // False only where known motion went in and was too much to store. A report whose motion
        // was unknown from the start has true here, and the check below combines this with the
        // motion's own known flag.
        bool motionKept;
    };
    // The sizes can be checked against the time deltas above: 1'000'000 ns takes 3 bytes alone, 5
    // with a small move and 4 with motion unknown. Motion that does not fit costs no more than
    // unknown motion, hence 4 bytes for the INT32_MIN case too.
    const Case cases[] = {
        {125'000, {1, 0, true}, false, false, 5, true},                    // 8000 Hz, one count
        {1'000'000, {-3, 2, true}, false, false, 5, true},                 // 1000 Hz, a slow hand
        {1'000'000, {-40, 25, true}, true, false, 6, true},                // background
        {8'000'000, {0, 0, true}, true, true, 6, true},                    // throttled to 125 Hz, a zero move
        {1'000'000, {}, false, true, 4, true},                             // motion unknown
        {-5'000, {2, 2, true}, false, false, 4, true},                     // a time point before the last
        {1'000'000, {INT32_MIN, INT32_MAX, true}, true, false, 4, false},  // too large: unknown
        {INT64_C(1) << 45, {100, -100, true}, false, false, 8, false},     // ten hours: unknown
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.deltaNs);
        const int64_t previous = 7'000'000'000;
        RecordedReport in;
        in.timeNs = previous + c.deltaNs;
        in.motion = c.motion;
        in.background = c.background;
        in.throttled = c.throttled;
        // One byte is there already, to show that appendReport adds to the string and does not
        // replace it. The sizes below subtract it and reading starts behind it.
        std::string out = "x";
        appendReport(out, previous, in);
        EXPECT_EQ(out.size() - 1, c.bytes);
        EXPECT_LE(out.size() - 1, kMaxReportBytes);
        const unsigned char* p = reinterpret_cast<const unsigned char*>(out.data()) + 1;
        const unsigned char* end = p + (out.size() - 1);
        RecordedReport back;
        // Tries every shorter length, from no bytes at all to one byte short: for a 5-byte report,
        // 0 to 4. Each must be refused with the pointer unmoved, so a copy is passed and p still
        // marks the start for the full read afterwards.
        for (const unsigned char* cutEnd = p; cutEnd != end; ++cutEnd) {
            const unsigned char* q = p;
            EXPECT_FALSE(readReport(q, cutEnd, previous, back)) << "cut off after " << (cutEnd - p);
            EXPECT_EQ(q, p);
        }
        ASSERT_TRUE(readReport(p, end, previous, back));
        EXPECT_EQ(p, end);
        EXPECT_EQ(back.timeNs, in.timeNs);
        EXPECT_EQ(back.background, c.background);
        EXPECT_EQ(back.throttled, c.throttled);
        EXPECT_EQ(back.motion.known, c.motion.known && c.motionKept);
        if (back.motion.known) {
            EXPECT_EQ(back.motion.dx, c.motion.dx);
            EXPECT_EQ(back.motion.dy, c.motion.dy);
        }
    }
}

TEST(SessionSpill, KeepsEveryTimePointAcrossSegmentsAndRemovesItsFiles) {
    SpillSettings settings;
    settings.pathPrefix = prefix("keep");
    settings.segmentBytes = 1000;
    std::vector<int64_t> times;
    std::mt19937_64 random(7);
    int64_t t = 5'000'000'000;
    for (int i = 0; i < 5000; ++i) {
        // Steps run from 900'000 to 1'099'999 ns, and with i at 0, 97, 194 and so on the time goes
        // back by about 1 ms instead. The spill must keep such points in arrival order, not
        // sorted. The fixed seed gives the same sequence on every run.
        t += 900'000 + static_cast<int64_t>(random() % 200'000) - (i % 97 == 0 ? 2'000'000 : 0);
        times.push_back(t);
    }
    {
        SessionSpill spill(settings);
        // In uneven batches, as the writer drains them.
        for (std::size_t i = 0; i < times.size();) {
            // Batches grow as 1, 2, 4, 8 and so on, then vary up to 333 reports, so their ends do
            // not line up with the ends of segments. The size is never 0, which would keep the
            // loop from ending.
            const std::size_t n = std::min<std::size_t>(times.size() - i, 1 + i % 333);
            addTimes(spill, times.data() + i, n);
            i += n;
        }
        EXPECT_EQ(spill.problem(), "");
        EXPECT_EQ(spill.reports(), 5000);
        // ±10 % around 1 ms: 3 or 4 bytes of time, 2 of motion.
        EXPECT_LE(spill.bytes(), 5000u * 6 + 8 * 40);
        const SpillCut cut = spill.cut();
        // At 5 bytes or so a report, 5000 reports come to 25'000 bytes or more, which is some 25
        // segments of 1000 bytes. More than 10 is enough to prove that reading crosses many
        // segment borders.
        EXPECT_GT(cut.segments.size(), 10u);
        EXPECT_EQ(readAll(cut), times);
        EXPECT_TRUE(fileExists(settings.pathPrefix + "0.spill"));
    }
    // Both the spill and its cut are gone by now. A cut declared outside the block would still
    // hold the segments.
    EXPECT_FALSE(fileExists(settings.pathPrefix + "0.spill"));
    EXPECT_FALSE(fileExists(settings.pathPrefix + "1.spill"));
}

TEST(SessionSpill, PastTheLimitTheOldestSegmentsGoAndTheCountSaysHowMany) {
    SpillSettings settings;
    settings.pathPrefix = prefix("limit");
    settings.segmentBytes = 300;  // about 60 reports of 5 bytes
    settings.limitBytes = 1000;
    SessionSpill spill(settings);
    std::vector<int64_t> times;
    for (int i = 0; i < 2000; ++i) times.push_back(int64_t{1'000'000} * i);
    // All reports go in with a single call, so the limit must hold at the end of one large batch
    // as well as over many small ones.
    addTimes(spill, times.data(), times.size());
    EXPECT_LE(spill.bytes(), 1000u);
    // At 5 bytes a report, 1000 bytes hold about 200, so some 1800 of the 2000 must go. The bound
    // of 1500 leaves room for whole segments being dropped at a time.
    EXPECT_GT(spill.droppedReports(), 1500);
    EXPECT_EQ(spill.droppedReports() + spill.reports(), 2000);
    const SpillCut cut = spill.cut();
    const std::vector<int64_t> kept = readAll(cut);
    ASSERT_EQ(static_cast<int64_t>(kept.size()), spill.reports());
    // The newest reports, in order, starting where the dropped ones end.
    EXPECT_EQ(kept.front(), times[static_cast<std::size_t>(spill.droppedReports())]);
    EXPECT_EQ(kept.back(), times.back());
    EXPECT_EQ(cut.droppedReports, spill.droppedReports());
    // The cut is still alive here but was taken after the first segment was dropped, so it does
    // not keep that file.
    EXPECT_FALSE(fileExists(settings.pathPrefix + "0.spill"));
}

TEST(SessionSpill, ACutStaysReadableWhileTheSpillGoesOnOrStartsAgain) {
    SpillSettings settings;
    settings.pathPrefix = prefix("cut");
    settings.segmentBytes = 300;
    SessionSpill spill(settings);
    std::vector<int64_t> first;
    for (int i = 0; i < 500; ++i) first.push_back(int64_t{1'000'000} * i);
    addTimes(spill, first.data(), first.size());
    // The cut records how many bytes of each segment belong to it. The last segment may go on
    // growing in the same file, and the reader stops at the recorded length.
    const SpillCut cut = spill.cut();
    const std::vector<int64_t> more = {first.back() + 1'000'000, first.back() + 2'000'000};
    addTimes(spill, more.data(), more.size());  // appended after the cut: not part of it
    EXPECT_EQ(readAll(cut), first);
    spill.clear();  // R: a new session
    EXPECT_EQ(spill.reports(), 0);
    EXPECT_EQ(readAll(cut), first);  // the cut still holds its segments
    const int64_t fresh[] = {9'000'000'000, 9'001'000'000};
    addTimes(spill, fresh, 2);
    // Only the two new points may appear: after clear() nothing of the earlier session carries
    // over, even while an older cut keeps that session's segments alive.
    EXPECT_EQ(readAll(spill.cut()), (std::vector<int64_t>{9'000'000'000, 9'001'000'000}));
}

// A damaged segment is reported, never read on for ever: bytes no report can start with in the
// middle, and a segment that ends within a report.
TEST(SessionSpill, ADamagedSegmentIsReportedWithItsPath) {
    SpillSettings settings;
    settings.pathPrefix = prefix("damaged");
    SessionSpill spill(settings);
    std::vector<int64_t> times;
    for (int i = 0; i < 20000; ++i) times.push_back(int64_t{1'000'000} * i);
    addTimes(spill, times.data(), times.size());
    const SpillCut cut = spill.cut();
    // Both halves of the test change segment 0, so all 20'000 reports, about 100'000 bytes, must
    // lie in that one file under the default segment size.
    ASSERT_EQ(cut.segments.size(), 1u);

    SpillCut shorter = cut;
    // Only the recorded length in the copy changes, not the file. One byte less puts the end
    // inside the last report.
    shorter.bytes[0] -= 1;
    std::string problem = readSpillCut(
        shorter, [](const RecordedReport&) {}, noneMissing);
    EXPECT_NE(problem.find("ends within a report"), std::string::npos) << problem;

    std::FILE* file = std::fopen((settings.pathPrefix + "0.spill").c_str(), "r+b");
    ASSERT_NE(file, nullptr);
    // Offset 50'000 is about halfway, near report 10'000. The 40 bytes written there replace
    // around 8 reports and leave the file's length as it was.
    ASSERT_EQ(std::fseek(file, 50'000, SEEK_SET), 0);
    const std::string damage(40, '\xFF');  // groups that never end
    ASSERT_EQ(std::fwrite(damage.data(), 1, damage.size(), file), damage.size());
    // Closing flushes the damage to the file; before that the reader could still see the old
    // bytes.
    std::fclose(file);
    int64_t read = 0;
    problem = readSpillCut(
        cut, [&](const RecordedReport&) { ++read; }, noneMissing);
    EXPECT_NE(problem.find("a report that cannot be read"), std::string::npos) << problem;
    EXPECT_NE(problem.find(settings.pathPrefix), std::string::npos) << problem;
    // Reports ahead of the damage are delivered before the problem is returned, about 10'000 of
    // them. A caller must therefore expect to have received some reports even when readSpillCut
    // fails.
    EXPECT_GT(read, 5000);
    EXPECT_LT(read, 20000);
}

TEST(SessionSpill, AFolderThatCannotBeWrittenIsReportedAndNothingIsKept) {
    SpillSettings settings;
    settings.pathPrefix = testing::TempDir() + "no-such-folder-" + std::to_string(getpid()) + "/spill-";
    SessionSpill spill(settings);
    const int64_t times[] = {1, 2, 3};
    addTimes(spill, times, 3);
    EXPECT_NE(spill.problem().find("no-such-folder"), std::string::npos) << spill.problem();
    // Reports that could not be written are not counted, and a cut of the empty spill is still
    // valid: it reads without a problem and yields nothing.
    EXPECT_EQ(spill.reports(), 0);
    EXPECT_TRUE(readAll(spill.cut()).empty());
}

// A segment something else removed (a disk cleaner, another program) is skipped and reported in
// its place with its count; the segments around it are read as they were.
TEST(SessionSpill, ASegmentSomethingElseRemovedIsSkippedAndReportedInItsPlace) {
    SpillSettings settings;
    settings.pathPrefix = prefix("removed");
    settings.segmentBytes = 300;
    SessionSpill spill(settings);
    std::vector<int64_t> times;
    for (int i = 0; i < 500; ++i) times.push_back(int64_t{1'000'000} * i);
    addTimes(spill, times.data(), times.size());
    const SpillCut cut = spill.cut();
    // About 2500 bytes in segments of 300 give some 8 segments. The one removed, number 1, needs
    // neighbours on both sides for the order of events to mean anything.
    ASSERT_GT(cut.segments.size(), 3u);
    const std::string gonePath = settings.pathPrefix + "1.spill";
    ASSERT_TRUE(removeFile(gonePath));

    // A run of reports is folded into one entry, so the expected list has just three: before the
    // gap, the gap, after it.
    std::vector<std::string> events;  // "report" runs and the missing segment, in order
    std::vector<int64_t> read;
    int64_t missingReports = 0;
    const std::string problem = readSpillCut(
        cut,
        [&](const RecordedReport& r) {
            read.push_back(r.timeNs);
            if (events.empty() || events.back() != "reports") events.push_back("reports");
        },
        [&](const MissingSegment& segment) {
            events.push_back("missing " + segment.path);
            missingReports += segment.reports;
        });
    EXPECT_EQ(problem, "");
    EXPECT_EQ(events, (std::vector<std::string>{"reports", "missing " + gonePath, "reports"}));
    const int64_t first = cut.segmentReports[0];
    EXPECT_EQ(missingReports, cut.segmentReports[1]);
    EXPECT_GT(missingReports, 0);
    std::vector<int64_t> expected(times.begin(), times.begin() + first);
    // With 60 reports in each segment, this expects points 0 to 59 and then 120 onwards. It also
    // shows that a segment's times can be decoded without the one before it, although they are
    // stored as deltas.
    expected.insert(expected.end(), times.begin() + first + missingReports, times.end());
    EXPECT_EQ(read, expected);
}

// The temporary folder under a Chinese user name: the spill's segments are made, read and removed
// there (under Wine this is the Windows build's proof; the system's ANSI calls cannot name it).
TEST(SessionSpill, KeepsAndRemovesItsSegmentsInAFolderWithAChineseName) {
    const std::string folder = testing::TempDir() + "用户临时-" + std::to_string(getpid());
    const std::filesystem::path folderPath = std::filesystem::u8path(folder);
    // A folder left by an earlier run with the same process id would make create_directories
    // return false and fail the test.
    std::filesystem::remove_all(folderPath);
    ASSERT_TRUE(std::filesystem::create_directories(folderPath));
    SpillSettings settings;
    // spillPathPrefix joins the folder and the name as they are, so the caller supplies the
    // separator. That is a wide character on Windows, hence the cast.
    settings.pathPrefix = spillPathPrefix(folder + static_cast<char>(std::filesystem::path::preferred_separator), 7);
    settings.segmentBytes = 300;
    std::vector<int64_t> times;
    for (int i = 0; i < 300; ++i) times.push_back(int64_t{1'000'000} * i);
    {
        SessionSpill spill(settings);
        addTimes(spill, times.data(), times.size());
        EXPECT_EQ(spill.problem(), "");
        EXPECT_EQ(readAll(spill.cut()), times);
        EXPECT_TRUE(std::filesystem::exists(folderPath / "corvelle-session-7-0.spill"));
        EXPECT_TRUE(std::filesystem::exists(folderPath / "corvelle-session-7-1.spill"));
    }
    // Checks the whole folder, so a segment left behind under any number is caught, not just the
    // two named above.
    EXPECT_TRUE(std::filesystem::is_empty(folderPath));
    std::filesystem::remove_all(folderPath);
}

}  // namespace

// A crashed process's segments and the running ones' locks are found by their names; nothing
// else in the temporary folder is taken for one.
TEST(SessionSpill, TellsWhoseSegmentOrLockAFileIs) {
    struct Case {
        const char* name;
        SpillFileKind kind;
        uint32_t owner;
    };
    const SpillFileKind segment = SpillFileKind::Segment, lock = SpillFileKind::Lock, other = SpillFileKind::Other;
    // 4294967295 is the largest value the owner can hold, and one more must be refused, not
    // wrapped round to 0. The other refused names have a missing, malformed or extra number, a
    // further ending, or a capital letter: the match is exact.
    const Case cases[] = {
        {"corvelle-session-4242-0.spill", segment, 4242},
        {"corvelle-session-7-13.spill", segment, 7},
        {"corvelle-session-4294967295-1.spill", segment, 4294967295u},
        {"corvelle-session-4294967296-1.spill", other, 0},  // no process id is that large
        {"corvelle-session--1.spill", other, 0},
        {"corvelle-session-42-.spill", other, 0},
        {"corvelle-session-42.spill", other, 0},
        {"corvelle-session-4x2-0.spill", other, 0},
        {"corvelle-session-42-0.spill.tmp", other, 0},
        {"corvelle-session-42-0-1.spill", other, 0},
        {"crvl_debug.log", other, 0},
        {"corvelle-session-.spill", other, 0},
        {"corvelle-session-4242.lock", lock, 4242},
        {"corvelle-session-4294967295.lock", lock, 4294967295u},
        {"corvelle-session-4294967296.lock", other, 0},
        {"corvelle-session-.lock", other, 0},
        {"corvelle-session-42-0.lock", other, 0},
        {"corvelle-session-42.lock.tmp", other, 0},
        {"corvelle-session-4x2.lock", other, 0},
        {"Corvelle-session-42.lock", other, 0},
    };
    for (const Case& c : cases) {
        uint32_t owner = 0;
        EXPECT_EQ(spillFileKind(c.name, owner), c.kind) << c.name;
        // The owner counts only for a segment or a lock; for any other file the test makes no
        // demand on it.
        if (c.kind != other) {
            EXPECT_EQ(owner, c.owner) << c.name;
        }
    }
    uint32_t owner = 0;
    const std::string made = spillPathPrefix("C:\\Temp\\", 4242) + "3.spill";
    ASSERT_EQ(made.rfind("C:\\Temp\\", 0), 0u);
    // The folder part is 8 characters long, so this leaves corvelle-session-4242-3.spill. Names
    // the program makes itself must be recognised again, or the cleanup would never find them.
    EXPECT_EQ(spillFileKind(made.substr(8), owner), SpillFileKind::Segment);
    EXPECT_EQ(owner, 4242u);
    EXPECT_EQ(spillLockPath("C:\\Temp\\", 4242), "C:\\Temp\\corvelle-session-4242.lock");
}

// The start-up's cleanup removes what an owner that is gone left, whatever its program file was
// called, and only that; each owner is asked about once.
TEST(SessionSpill, TheCleanupRemovesOnlyWhatOwnersThatAreGoneLeft) {
    struct Case {
        const char* situation;
        std::vector<std::string> files;
        // True means that the owner is gone. The map also lists exactly the owners that may be
        // asked about, so it is empty where no file name has an owner.
        std::map<uint32_t, bool> gone;  // what the owner's lock says
        std::vector<std::string> removed;
    };
    const Case cases[] = {
        {"a running dashboard (its lock held) keeps its closed segments",
         {"corvelle-session-12-0.spill", "corvelle-session-12-1.spill", "corvelle-session-12.lock"},
         {{12, false}},
         {}},
        {"a crashed dashboard's segments go, and its lock if the system left it",
         {"corvelle-session-12-0.spill", "corvelle-session-12-1.spill", "corvelle-session-12.lock"},
         {{12, true}},
         {"corvelle-session-12-0.spill", "corvelle-session-12-1.spill", "corvelle-session-12.lock"}},
        {"two owners: only the gone one's",
         {"corvelle-session-7-3.spill", "corvelle-session-8-0.spill", "corvelle-session-7-4.spill",
          "corvelle-session-8.lock"},
         {{7, true}, {8, false}},
         {"corvelle-session-7-3.spill", "corvelle-session-7-4.spill"}},
        {"a lock left alone by a power cut goes too",
         {"corvelle-session-9.lock"},
         {{9, true}},
         {"corvelle-session-9.lock"}},
        {"nothing else in the folder is touched",
         {"crvl_debug.log", "crvl_debug_on", "corvelle-session-5-0.spill.tmp", "corvelle-session-x.lock"},
         {},
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.situation);
        std::map<uint32_t, int> asked;
        // Stands in for the check of an owner's lock and counts the questions. An owner not in the
        // map fails the test and is answered as still running.
        const auto gone = [&](uint32_t owner) {
            ++asked[owner];
            const auto known = c.gone.find(owner);
            if (known == c.gone.end()) ADD_FAILURE() << "asked about " << owner;
            return known != c.gone.end() && known->second;
        };
        // The files need not exist, since only their names are judged. The result must keep the
        // order of the input, as the vectors are compared element by element.
        EXPECT_EQ(staleSpillFiles(c.files, gone), c.removed);
        for (const auto& [owner, times] : asked) EXPECT_EQ(times, 1) << owner;
        // Together with the check for unlisted owners, equal sizes mean that each listed owner was
        // asked about. Owners 7, 8, 7 in a row must give two questions, so the answer for 7 has to
        // be remembered.
        EXPECT_EQ(asked.size(), c.gone.size());
    }
}
