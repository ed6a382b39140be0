/*
 * Packs reports into a chain of files on disk and reads them back for a save. SessionSpill::add
 * encodes into one reused buffer, writes it to the newest segment and drops whole segments from
 * the front once the total passes the limit. cut() shares ownership of the segments and notes how
 * many bytes of each count, so readSpillCut can decode them while add goes on appending. Both
 * sides must step the same previous time, from the segment's header through each report. The file
 * name helpers pick out what ended processes left behind.
 */
#include "app/session_spill.h"

#include <algorithm>
#include <cstring>
#include <map>

namespace {

constexpr std::size_t kHeaderBytes = 8;
constexpr std::size_t kReadChunk = std::size_t{1} << 16;
constexpr int kMaxGroups = 10;  // a 64-bit value in 7-bit groups
// The most a report can take: the time, the flags with dx, and dy.
constexpr std::size_t kLongestReportBytes = 3 * kMaxGroups;

// Folds the sign into the lowest bit so that small negative values stay short: 0, -1, 1, -2 become
// 0, 1, 2, 3. For -3, the shift gives -6 and the XOR with all ones gives 5.
uint64_t zigzag(int64_t v) {
    return (static_cast<uint64_t>(v) << 1) ^ static_cast<uint64_t>(v >> 63);
}

int64_t unzigzag(uint64_t u) {
    return static_cast<int64_t>(u >> 1) ^ -static_cast<int64_t>(u & 1);
}

// Written by shifts, so the byte order in the file does not depend on the machine's.
void appendHeader(std::string& out, int64_t firstNs) {
    const uint64_t u = static_cast<uint64_t>(firstNs);
    for (std::size_t i = 0; i < kHeaderBytes; ++i) out += static_cast<char>((u >> (8 * i)) & 0xFF);
}

// The caller must have 8 bytes at p; nothing is checked here.
int64_t readHeader(const unsigned char* p) {
    uint64_t u = 0;
    for (std::size_t i = 0; i < kHeaderBytes; ++i) u |= static_cast<uint64_t>(p[i]) << (8 * i);
    return static_cast<int64_t>(u);
}

constexpr uint64_t kBackgroundFlag = 1;
constexpr uint64_t kThrottledFlag = 2;
constexpr uint64_t kKnownMotionFlag = 4;
constexpr int kFlagBits = 3;

// Lowest seven bits first, with the top bit set on each byte but the last: 300 becomes 0xAC 0x02.
// Zero still takes one byte, because the last append is outside the loop.
void appendGroups(std::string& out, uint64_t u) {
    while (u >= 0x80) {
        out += static_cast<char>((u & 0x7F) | 0x80);
        u >>= 7;
    }
    out += static_cast<char>(u);
}

// p moves only when a whole number was read, so a caller can retry from the same place with more
// bytes. The group limit keeps the shift at 63 or less; u may hold a partial value after a false.
bool readGroups(const unsigned char*& p, const unsigned char* end, uint64_t& u) {
    u = 0;
    const unsigned char* q = p;
    for (int group = 0; group < kMaxGroups && q != end; ++group) {
        const unsigned char byte = *q++;
        u |= static_cast<uint64_t>(byte & 0x7F) << (7 * group);
        if ((byte & 0x80) == 0) {
            p = q;
            return true;
        }
    }
    return false;
}

constexpr const char* kSegmentSuffix = ".spill";
constexpr const char* kLockSuffix = ".lock";

bool endsWith(const std::string& text, const std::string& end) {
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// A process id in decimal, the whole of `digits`; false for anything else or an id past 32 bits.
bool readProcessId(const std::string& digits, uint32_t& processId) {
    if (digits.empty()) return false;
    uint64_t id = 0;
    for (const char c : digits) {
        if (c < '0' || c > '9') return false;
        id = id * 10 + static_cast<uint64_t>(c - '0');
        // Checked at each digit, so id is within 32 bits before the next multiplication and the
        // 64-bit sum cannot overflow, however long the name is.
        if (id > UINT32_MAX) return false;
    }
    processId = static_cast<uint32_t>(id);
    return true;
}

}  // namespace

std::string spillPathPrefix(const std::string& folder, uint32_t processId) {
    // The folder must end in its separator, since the name is joined straight on. The closing dash
    // keeps process 12's prefix from also matching the files of process 123.
    return folder + kSpillFilePrefix + std::to_string(processId) + "-";
}

std::string spillLockPath(const std::string& folder, uint32_t processId) {
    return folder + kSpillFilePrefix + std::to_string(processId) + kLockSuffix;
}

SpillFileKind spillFileKind(const std::string& fileName, uint32_t& processId) {
    const std::string prefix = kSpillFilePrefix;
    if (fileName.compare(0, prefix.size(), prefix) != 0) return SpillFileKind::Other;
    const std::string rest = fileName.substr(prefix.size());
    if (endsWith(rest, kLockSuffix)) {  // <digits>.lock
        const std::string owner = rest.substr(0, rest.size() - std::strlen(kLockSuffix));
        return readProcessId(owner, processId) ? SpillFileKind::Lock : SpillFileKind::Other;
    }
    if (!endsWith(rest, kSegmentSuffix)) return SpillFileKind::Other;
    // <digits>-<digits>.spill
    const std::string middle = rest.substr(0, rest.size() - std::strlen(kSegmentSuffix));
    const std::size_t dash = middle.find('-');
    if (dash == std::string::npos) return SpillFileKind::Other;
    // Split at the first dash, so "12-3-4" leaves "3-4" here and is refused. The index is checked
    // for digits but not for size, since the spill counts it in 64 bits.
    const std::string index = middle.substr(dash + 1);
    if (index.empty() || index.find_first_not_of("0123456789") != std::string::npos) return SpillFileKind::Other;
    return readProcessId(middle.substr(0, dash), processId) ? SpillFileKind::Segment : SpillFileKind::Other;
}

std::vector<std::string> staleSpillFiles(const std::vector<std::string>& fileNames,
                                         const std::function<bool(uint32_t processId)>& ownerGone) {
    // Remembers each owner's answer, so that its lock and all its segments are judged alike even
    // if the process's state changes during the loop.
    std::map<uint32_t, bool> gone;
    std::vector<std::string> stale;
    for (const std::string& name : fileNames) {
        uint32_t owner = 0;
        if (spillFileKind(name, owner) == SpillFileKind::Other) continue;
        auto known = gone.find(owner);
        if (known == gone.end()) known = gone.emplace(owner, ownerGone(owner)).first;
        if (known->second) stale.push_back(name);
    }
    return stale;
}

void appendTimeDelta(std::string& out, int64_t previousNs, int64_t timeNs) {
    // Subtracted as unsigned because a signed overflow would be undefined; readTimeDelta adds with
    // the same wrap-around and gets the exact time back, also when time runs backwards.
    appendGroups(out, zigzag(static_cast<int64_t>(static_cast<uint64_t>(timeNs) - static_cast<uint64_t>(previousNs))));
}

bool readTimeDelta(const unsigned char*& p, const unsigned char* end, int64_t previousNs, int64_t& timeNs) {
    uint64_t u = 0;
    if (!readGroups(p, end, u)) return false;
    timeNs = static_cast<int64_t>(static_cast<uint64_t>(previousNs) + static_cast<uint64_t>(unzigzag(u)));
    return true;
}

void appendReport(std::string& out, int64_t previousNs, const RecordedReport& report) {
    const std::size_t start = out.size();
    appendTimeDelta(out, previousNs, report.timeNs);
    const std::size_t afterTime = out.size();
    const uint64_t flags = (report.background ? kBackgroundFlag : 0) | (report.throttled ? kThrottledFlag : 0);
    if (report.motion.known) {
        // Example: 125000 ns after the last report, dx 3, dy -2, throttled. The time takes 3
        // bytes, this word is (6 << 3) | 4 | 2 = 54 in one byte, and dy is 3 in one more: 5 bytes.
        appendGroups(out, (zigzag(report.motion.dx) << kFlagBits) | kKnownMotionFlag | flags);
        appendGroups(out, zigzag(report.motion.dy));
        if (out.size() - start <= kMaxReportBytes) return;
        // Takes back dx and dy but keeps the time, which is stored in full however long it is. The
        // flags word below then lacks the known-motion bit, which tells the reader that no dy
        // follows.
        out.resize(afterTime);
    }
    appendGroups(out, flags);
}

bool readReport(const unsigned char*& p, const unsigned char* end, int64_t previousNs, RecordedReport& report) {
    // Works on copies and hands over p and report together at the end. After a false both are
    // untouched, which readSpillCut needs to carry an unfinished report into its next chunk.
    const unsigned char* q = p;
    int64_t timeNs = 0;
    uint64_t word = 0;
    if (!readTimeDelta(q, end, previousNs, timeNs) || !readGroups(q, end, word)) return false;
    RecordedReport read;
    read.timeNs = timeNs;
    read.background = (word & kBackgroundFlag) != 0;
    read.throttled = (word & kThrottledFlag) != 0;
    if ((word & kKnownMotionFlag) != 0) {
        uint64_t dy = 0;
        if (!readGroups(q, end, dy)) return false;
        const int64_t x = unzigzag(word >> kFlagBits);
        const int64_t y = unzigzag(dy);
        // The groups can hold 64-bit values, so the range is checked before the casts below could
        // cut them down.
        if (x < INT32_MIN || x > INT32_MAX || y < INT32_MIN || y > INT32_MAX) return false;
        read.motion = ReportMotion{static_cast<int32_t>(x), static_cast<int32_t>(y), true};
    } else if (word >= kKnownMotionFlag) {
        // Without known motion the word holds just the two other flags; a higher bit means the
        // bytes are not a report.
        return false;
    }
    report = read;
    p = q;
    return true;
}

SpillSegment::~SpillSegment() {
    // Closed before removal, because on Windows the handle does not share deletion and the file
    // could not be removed while it is open. This runs on whichever thread releases the last
    // owner.
    file.close();
    removeFile(path);
}

std::string readSpillCut(const SpillCut& cut, const std::function<void(const RecordedReport& report)>& visit,
                         const std::function<void(const MissingSegment& segment)>& missing) {
    std::vector<unsigned char> chunk(kReadChunk);
    for (std::size_t s = 0; s < cut.segments.size(); ++s) {
        const SpillSegment& segment = *cut.segments[s];
        const uint64_t size = cut.bytes[s];
        // A segment whose first write failed stays in the chain with 0 bytes and no reports, so
        // there is nothing to read or to call missing.
        if (size < kHeaderBytes) continue;
        BinaryFile in;
        if (!in.openToRead(segment.path)) {
            // Removed by something else (a cleaner, another program): the rest is still worth saving.
            if (in.notFound()) {
                missing(MissingSegment{segment.path, cut.segmentReports[s]});
                continue;
            }
            return segment.path + ": " + in.reason();
        }
        std::size_t held = 0;  // bytes carried over from the last chunk (a cut-off group)
        uint64_t left = size;
        bool first = true;
        int64_t previous = 0;
        std::string problem;
        while (left > 0) {
            // Limited by the cut's byte count and not by the file's end, since the spill may have
            // appended more since. held is below 30 here, so there is room to read and the loop
            // moves on.
            const std::size_t want = static_cast<std::size_t>(std::min<uint64_t>(left, chunk.size() - held));
            std::size_t got = 0;
            if (!in.read(chunk.data() + held, want, got)) {
                problem = segment.path + ": " + in.reason();
                break;
            }
            if (got != want) {
                problem = segment.path + ": file ends early";
                break;
            }
            left -= got;
            const unsigned char* p = chunk.data();
            const unsigned char* end = p + held + got;
            // The size check above makes sure that the first chunk holds the whole header.
            if (first) {
                previous = readHeader(p);
                p += kHeaderBytes;
                first = false;
            }
            RecordedReport report;
            while (readReport(p, end, previous, report)) {
                visit(report);
                previous = report.timeNs;
            }
            // readReport returns the same false for a cut-off report and a malformed one. No
            // report needs more than 30 bytes, so 30 unread ones prove damage; fewer wait for the
            // next chunk, or are reported after the loop when none is left.
            held = static_cast<std::size_t>(end - p);
            if (held >= kLongestReportBytes) {  // not a report cut off by the chunk: a damaged file
                problem = segment.path + ": a report that cannot be read";
                break;
            }
            // The tail goes to the front and the next read lands right behind it. memmove, since
            // the two ranges can overlap after a short chunk.
            std::memmove(chunk.data(), p, held);
        }
        if (problem.empty() && held > 0) problem = segment.path + ": ends within a report";
        if (!problem.empty()) return problem;
    }
    return {};
}

SessionSpill::SessionSpill(SpillSettings spillSettings) : settings(std::move(spillSettings)) {}

SessionSpill::~SessionSpill() = default;

void SessionSpill::fail(const std::string& what) {
    // Keeps the first reason; add stops at its loop condition from then on, until clear() empties
    // it.
    if (failure.empty()) failure = what;
}

bool SessionSpill::openSegment(int64_t firstNs) {
    auto segment = std::make_shared<SpillSegment>();
    // The index goes on rising through clear(). A save may still hold an old segment, and its
    // destructor removes the file by path, so a reused name would cost the new segment its file.
    segment->path = settings.pathPrefix + std::to_string(nextIndex++) + ".spill";
    if (!segment->file.create(segment->path)) {
        fail(segment->path + ": " + segment->file.reason());
        return false;
    }
    segment->firstNs = firstNs;
    // Equal to the header's time, so the first report's difference is 0 and takes one byte.
    segment->lastNs = firstNs;
    segments.push_back(std::move(segment));
    return true;
}

void SessionSpill::dropOldest() {
    // Holds the segment while its counts are taken off. Its file goes when this function returns,
    // unless a cut still shares it.
    const std::shared_ptr<SpillSegment> oldest = segments.front();
    segments.pop_front();
    totalBytes -= oldest->bytes;
    kept -= oldest->reports;
    dropped += oldest->reports;
}

// Each pass fills the buffer for one segment and writes it in one call. After a failure the
// remaining reports are discarded.
void SessionSpill::add(const RecordedReport* reports, std::size_t count) {
    std::size_t i = 0;
    while (i < count && failure.empty()) {
        buffer.clear();
        SpillSegment* segment = segments.empty() ? nullptr : segments.back().get();
        int64_t added = 0;
        if (segment == nullptr || segment->bytes >= settings.segmentBytes) {
            if (segment != nullptr) segment->file.close();
            if (!openSegment(reports[i].timeNs)) return;
            segment = segments.back().get();
            appendHeader(buffer, reports[i].timeNs);
        }
        int64_t previous = segment->lastNs;
        // Up to the segment's size, so that a segment does not run far past it; a new segment
        // takes at least its first report.
        const uint64_t room = settings.segmentBytes > segment->bytes ? settings.segmentBytes - segment->bytes : 0;
        // The size is checked before each report, so a segment can run over by part of one: with 5
        // bytes of room, two 4-byte reports go in and the next pass opens a new segment.
        for (; i < count && (buffer.size() < room || (added == 0 && segment->bytes == 0)); ++i) {
            appendReport(buffer, previous, reports[i]);
            previous = reports[i].timeNs;
            ++added;
        }
        if (!segment->file.write(buffer.data(), buffer.size())) {
            fail(segment->path + ": " + segment->file.reason());
            return;
        }
        // Counted after the write succeeded, so a cut does not cover bytes that a failed write
        // left in the file.
        segment->bytes += buffer.size();
        segment->reports += added;
        segment->lastNs = previous;
        totalBytes += buffer.size();
        // The loop below spares the newest segment, which is still being written, even if it alone
        // exceeds the limit.
        kept += added;
        while (segments.size() > 1 && totalBytes > settings.limitBytes) dropOldest();
    }
}

void SessionSpill::clear() {
    segments.clear();
    totalBytes = 0;
    kept = 0;
    dropped = 0;
    failure.clear();
}

// Copies the counts but shares the segments, so later appends fall outside the cut and dropped
// segments stay readable until it is released.
SpillCut SessionSpill::cut() const {
    SpillCut c;
    for (const auto& segment : segments) {
        c.segments.push_back(segment);
        c.bytes.push_back(segment->bytes);
        c.segmentReports.push_back(segment->reports);
    }
    c.droppedReports = dropped;
    c.reports = kept;
    return c;
}
