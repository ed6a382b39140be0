#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/report_ring.h"
#include "diag/utf8_files.h"

// The running test's reports, kept on disk in a compact form so that memory stays bounded
// however long the test runs. The spill is a chain of segment files in the temporary folder;
// each starts with its first time point (8 bytes, little-endian) and then holds every report,
// that first one included: its time point as the difference to the one before (zigzag-encoded in
// 7-bit groups), then its flags and motion (see appendReport). A hand's report takes 5 bytes at
// 8000 Hz and 5-6 at 1000 Hz, never more than 8 for a gap under a day. Past the limit the oldest
// segment is dropped, and the spill remembers from when the kept reports start.

// Appends `timeNs` as its difference to `previousNs`.
void appendTimeDelta(std::string& out, int64_t previousNs, int64_t timeNs);

// Reads one difference at p, advancing p; false at the end or on a cut-off group.
bool readTimeDelta(const unsigned char*& p, const unsigned char* end, int64_t previousNs, int64_t& timeNs);

// Appends one report after `previousNs`: the time's difference, then one group run holding the
// flags (known motion, throttled, background) and, with known motion, dx; then dy. When that would
// take more than kMaxReportBytes the motion is left unknown (a motion of millions of counts in one
// report, or a gap of days).
constexpr std::size_t kMaxReportBytes = 8;
void appendReport(std::string& out, int64_t previousNs, const RecordedReport& report);

// Reads one report at p, advancing p; false at the end, on a cut-off group or on a malformed one.
bool readReport(const unsigned char*& p, const unsigned char* end, int64_t previousNs, RecordedReport& report);

// One segment file: written by the spill's thread, read by a save. The file is removed when the
// last owner lets go, so a save that still reads a segment keeps it although the spill has
// dropped or cleared it.
struct SpillSegment {
    std::string path;  // UTF-8
    BinaryFile file;   // open for appending while it is the spill's newest
    int64_t firstNs = 0;
    int64_t lastNs = 0;
    int64_t reports = 0;
    uint64_t bytes = 0;  // written and flushed

    ~SpillSegment();
};

// What a save reads: the segments as they were when it was taken.
struct SpillCut {
    std::vector<std::shared_ptr<SpillSegment>> segments;
    std::vector<uint64_t> bytes;          // how much of each belongs to the cut
    std::vector<int64_t> segmentReports;  // and how many reports that is
    int64_t droppedReports = 0;           // dropped before the first kept one
    int64_t reports = 0;
};

// A segment of the cut that is no longer there (something else removed it): its reports are
// missing from what is read, and the save says so where they would have been.
struct MissingSegment {
    std::string path;
    int64_t reports = 0;
};

// Calls `visit` with every report of the cut, in order, and `missing` for each segment that is
// gone, in its place; returns an empty text, or why a segment could not be read.
std::string readSpillCut(const SpillCut& cut, const std::function<void(const RecordedReport& report)>& visit,
                         const std::function<void(const MissingSegment& segment)>& missing);

// A process's segments are named kSpillFilePrefix + its process id + "-" + index + ".spill" in the
// temporary folder, beside its lock, kSpillFilePrefix + its process id + ".lock", which it holds
// open while it runs. A process that ended without removing its segments (it crashed or was
// killed) leaves them, and the next start removes those whose owner no longer holds its lock.
constexpr const char* kSpillFilePrefix = "corvelle-session-";
std::string spillPathPrefix(const std::string& folder, uint32_t processId);
std::string spillLockPath(const std::string& folder, uint32_t processId);

enum class SpillFileKind { Other, Segment, Lock };
// What a file of the temporary folder is (its name, no folder), and for a segment or a lock the
// process id of its owner.
SpillFileKind spillFileKind(const std::string& fileName, uint32_t& processId);

// The start-up's cleanup: which of the file names found in the temporary folder to remove, in
// their order: the segments and locks of the owners `ownerGone` gives up for (asked once an owner).
std::vector<std::string> staleSpillFiles(const std::vector<std::string>& fileNames,
                                         const std::function<bool(uint32_t processId)>& ownerGone);

struct SpillSettings {
    std::string pathPrefix;                      // segment i is pathPrefix + i + ".spill"
    uint64_t segmentBytes = uint64_t{64} << 20;  // a new segment past this size
    uint64_t limitBytes = uint64_t{1} << 30;     // oldest segments dropped past this total
};

// Not thread-safe: the recorder's writer thread alone uses it.
class SessionSpill {
public:
    explicit SessionSpill(SpillSettings settings);
    ~SessionSpill();
    SessionSpill(const SessionSpill&) = delete;
    SessionSpill& operator=(const SessionSpill&) = delete;

    // Appends the reports, in order, and flushes them to the file.
    void add(const RecordedReport* reports, std::size_t count);
    // Drops every segment: a new session.
    void clear();
    SpillCut cut() const;

    // The first failure to write (empty while none): from then on nothing more is kept.
    const std::string& problem() const { return failure; }
    int64_t droppedReports() const { return dropped; }
    int64_t reports() const { return kept; }
    uint64_t bytes() const { return totalBytes; }

private:
    bool openSegment(int64_t firstNs);
    void dropOldest();
    void fail(const std::string& what);

    SpillSettings settings;
    std::deque<std::shared_ptr<SpillSegment>> segments;
    uint64_t nextIndex = 0;
    uint64_t totalBytes = 0;
    int64_t kept = 0;
    int64_t dropped = 0;
    std::string failure;
    std::string buffer;
};
