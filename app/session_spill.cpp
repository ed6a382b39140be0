#include "app/session_spill.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace {

constexpr std::size_t kHeaderBytes = 8;
constexpr std::size_t kReadChunk = std::size_t{1} << 16;
constexpr int kMaxGroups = 10;  // a 64-bit value in 7-bit groups
// The most a report can take: the time, the flags with dx, and dy.
constexpr std::size_t kLongestReportBytes = 3 * kMaxGroups;

uint64_t zigzag(int64_t v) {
    return (static_cast<uint64_t>(v) << 1) ^ static_cast<uint64_t>(v >> 63);
}

int64_t unzigzag(uint64_t u) {
    return static_cast<int64_t>(u >> 1) ^ -static_cast<int64_t>(u & 1);
}

void appendHeader(std::string& out, int64_t firstNs) {
    const uint64_t u = static_cast<uint64_t>(firstNs);
    for (std::size_t i = 0; i < kHeaderBytes; ++i) out += static_cast<char>((u >> (8 * i)) & 0xFF);
}

int64_t readHeader(const unsigned char* p) {
    uint64_t u = 0;
    for (std::size_t i = 0; i < kHeaderBytes; ++i) u |= static_cast<uint64_t>(p[i]) << (8 * i);
    return static_cast<int64_t>(u);
}

constexpr uint64_t kBackgroundFlag = 1;
constexpr uint64_t kThrottledFlag = 2;
constexpr uint64_t kKnownMotionFlag = 4;
constexpr int kFlagBits = 3;

void appendGroups(std::string& out, uint64_t u) {
    while (u >= 0x80) {
        out += static_cast<char>((u & 0x7F) | 0x80);
        u >>= 7;
    }
    out += static_cast<char>(u);
}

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

std::string systemReason() {
    return std::strerror(errno);
}

}  // namespace

std::string spillPathPrefix(const std::string& folder, uint32_t processId) {
    return folder + kSpillFilePrefix + std::to_string(processId) + "-";
}

bool spillFileOwner(const std::string& fileName, uint32_t& processId) {
    const std::string prefix = kSpillFilePrefix;
    const std::string suffix = ".spill";
    if (fileName.size() <= prefix.size() + suffix.size() || fileName.compare(0, prefix.size(), prefix) != 0 ||
        fileName.compare(fileName.size() - suffix.size(), suffix.size(), suffix) != 0) {
        return false;
    }
    // <digits>-<digits> between them.
    const std::string middle = fileName.substr(prefix.size(), fileName.size() - prefix.size() - suffix.size());
    const std::size_t dash = middle.find('-');
    if (dash == 0 || dash == std::string::npos || dash + 1 == middle.size()) return false;
    uint64_t id = 0;
    for (std::size_t i = 0; i < middle.size(); ++i) {
        const char c = middle[i];
        if (i == dash) continue;
        if (c < '0' || c > '9') return false;
        if (i < dash) {
            id = id * 10 + static_cast<uint64_t>(c - '0');
            if (id > UINT32_MAX) return false;
        }
    }
    processId = static_cast<uint32_t>(id);
    return true;
}

bool imageIsCorvelle(const std::string& imagePath) {
    const std::size_t slash = imagePath.find_last_of("\\/");
    std::string name = imagePath.substr(slash == std::string::npos ? 0 : slash + 1);
    for (char& c : name) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    return name == "corvelle.exe";
}

void appendTimeDelta(std::string& out, int64_t previousNs, int64_t timeNs) {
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
        appendGroups(out, (zigzag(report.motion.dx) << kFlagBits) | kKnownMotionFlag | flags);
        appendGroups(out, zigzag(report.motion.dy));
        if (out.size() - start <= kMaxReportBytes) return;
        out.resize(afterTime);
    }
    appendGroups(out, flags);
}

bool readReport(const unsigned char*& p, const unsigned char* end, int64_t previousNs, RecordedReport& report) {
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
        if (x < INT32_MIN || x > INT32_MAX || y < INT32_MIN || y > INT32_MAX) return false;
        read.motion = ReportMotion{static_cast<int32_t>(x), static_cast<int32_t>(y), true};
    } else if (word >= kKnownMotionFlag) {
        return false;
    }
    report = read;
    p = q;
    return true;
}

SpillSegment::~SpillSegment() {
    if (file != nullptr) std::fclose(file);
    std::remove(path.c_str());
}

std::string readSpillCut(const SpillCut& cut, const std::function<void(const RecordedReport& report)>& visit) {
    std::vector<unsigned char> chunk(kReadChunk);
    for (std::size_t s = 0; s < cut.segments.size(); ++s) {
        const SpillSegment& segment = *cut.segments[s];
        const uint64_t size = cut.bytes[s];
        if (size < kHeaderBytes) continue;
        std::FILE* in = std::fopen(segment.path.c_str(), "rb");
        if (in == nullptr) return segment.path + ": " + systemReason();
        std::size_t held = 0;  // bytes carried over from the last chunk (a cut-off group)
        uint64_t left = size;
        bool first = true;
        int64_t previous = 0;
        std::string problem;
        while (left > 0) {
            const std::size_t want = static_cast<std::size_t>(std::min<uint64_t>(left, chunk.size() - held));
            const std::size_t got = std::fread(chunk.data() + held, 1, want, in);
            if (got != want) {
                problem = segment.path + ": " + (std::ferror(in) ? systemReason() : std::string("file ends early"));
                break;
            }
            left -= got;
            const unsigned char* p = chunk.data();
            const unsigned char* end = p + held + got;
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
            held = static_cast<std::size_t>(end - p);
            if (held >= kLongestReportBytes) {  // not a report cut off by the chunk: a damaged file
                problem = segment.path + ": a report that cannot be read";
                break;
            }
            std::memmove(chunk.data(), p, held);
        }
        if (problem.empty() && held > 0) problem = segment.path + ": ends within a report";
        std::fclose(in);
        if (!problem.empty()) return problem;
    }
    return {};
}

SessionSpill::SessionSpill(SpillSettings spillSettings) : settings(std::move(spillSettings)) {}

SessionSpill::~SessionSpill() = default;

void SessionSpill::fail(const std::string& what) {
    if (failure.empty()) failure = what;
}

bool SessionSpill::openSegment(int64_t firstNs) {
    auto segment = std::make_shared<SpillSegment>();
    segment->path = settings.pathPrefix + std::to_string(nextIndex++) + ".spill";
    segment->file = std::fopen(segment->path.c_str(), "wb");
    if (segment->file == nullptr) {
        fail(segment->path + ": " + systemReason());
        return false;
    }
    segment->firstNs = firstNs;
    segment->lastNs = firstNs;
    segments.push_back(std::move(segment));
    return true;
}

void SessionSpill::dropOldest() {
    const std::shared_ptr<SpillSegment> oldest = segments.front();
    segments.pop_front();
    totalBytes -= oldest->bytes;
    kept -= oldest->reports;
    dropped += oldest->reports;
}

void SessionSpill::add(const RecordedReport* reports, std::size_t count) {
    std::size_t i = 0;
    while (i < count && failure.empty()) {
        buffer.clear();
        SpillSegment* segment = segments.empty() ? nullptr : segments.back().get();
        int64_t added = 0;
        if (segment == nullptr || segment->bytes >= settings.segmentBytes) {
            if (segment != nullptr && segment->file != nullptr) {
                std::fclose(segment->file);
                segment->file = nullptr;
            }
            if (!openSegment(reports[i].timeNs)) return;
            segment = segments.back().get();
            appendHeader(buffer, reports[i].timeNs);
        }
        int64_t previous = segment->lastNs;
        // Up to the segment's size, so that a segment does not run far past it; a new segment
        // takes at least its first report.
        const uint64_t room = settings.segmentBytes > segment->bytes ? settings.segmentBytes - segment->bytes : 0;
        for (; i < count && (buffer.size() < room || (added == 0 && segment->bytes == 0)); ++i) {
            appendReport(buffer, previous, reports[i]);
            previous = reports[i].timeNs;
            ++added;
        }
        const bool written = std::fwrite(buffer.data(), 1, buffer.size(), segment->file) == buffer.size() &&
                             std::fflush(segment->file) == 0;
        if (!written) {
            fail(segment->path + ": " + systemReason());
            return;
        }
        segment->bytes += buffer.size();
        segment->reports += added;
        segment->lastNs = previous;
        totalBytes += buffer.size();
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

SpillCut SessionSpill::cut() const {
    SpillCut c;
    for (const auto& segment : segments) {
        c.segments.push_back(segment);
        c.bytes.push_back(segment->bytes);
    }
    c.droppedReports = dropped;
    c.reports = kept;
    return c;
}
