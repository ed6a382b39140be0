#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "session/interval_histogram.h"
#include "session/session_timeline.h"

// The figures of a whole recorded session: every interval between consecutive reports, the
// short ones too (the live engine drops intervals under 100 µs, but a report the PC handled
// late often lands a few µs before the next one, and that short interval is what tells a late
// report from a missed one). The hand at rest is no part of the rates: a gap longer than
// max(50 ms, 8 P) (P the beat period, here the median interval) is an idle gap, and the mean
// rate and the 100 ms windows count the moving time only (the idle gaps cut out).
struct SessionFigures {
    int64_t reports = 0;
    double seconds = 0.0;         // first to last report
    double meanRateHz = 0.0;      // intervals outside idle gaps / moving seconds; 0 without moving time
    double baseIntervalUs = 0.0;  // median interval: the element of index n / 2 in ascending order
    double p1IntervalUs = 0.0;    // element of index n / 100
    double p99IntervalUs = 0.0;   // element of index 99 n / 100
    double longestGapUs = 0.0;
    double low1PercentHz = 0.0;  // 1st percentile of the rates of the whole 100 ms windows of moving time
    int64_t missedReports = 0;
    int64_t lateReports = 0;
    int64_t unresolvedReports = 0;  // reports the session's end left unplaced
    int64_t idleGaps = 0;           // gaps longer than max(50 ms, 8 P): the hand at rest
    double idleSeconds = 0.0;       // their total length
};

// One verdict of the classification, on the interval that ends report `interval + 1`.
enum class FaultKind { Missed, Late };

struct Fault {
    std::size_t interval = 0;  // index of the long interval g (0 = between the first two reports)
    uint64_t lengthNs = 0;     // g
    FaultKind kind = FaultKind::Missed;
    int64_t reports = 0;  // how many reports this verdict adds to its kind
};

// Collects a session's time points and summarises them. Not thread-safe: one thread feeds it
// (the trace writer, or the replay), and the same thread asks for the figures.
//
// Bounded memory however long the session: the intervals go into a histogram of 100 ns bins
// (exact for the stamps of a 10 MHz counter) with the rare long ones exactly beside it, the
// windows' report counts into a histogram of counts, the picture's data into a fixed number of
// time slots. The percentiles are the exact elements of their rank.
//
// The classification below still reads every interval in order, so until the streaming
// verdict takes its place the intervals are also kept as they came (4 bytes each, in blocks).
class SessionSummary {
public:
    static constexpr int64_t kWindowNs = 100'000'000;  // the windows of low1PercentHz
    // A gap longer than max(kMinIdleGapNs, kIdlePeriods P) is the hand at rest.
    static constexpr uint64_t kMinIdleGapNs = 50'000'000;
    static constexpr uint64_t kIdlePeriods = 8;

    void addReport(int64_t timePointNs);
    void reset();

    int64_t reportCount() const { return reports; }
    std::size_t intervalCount() const { return intervalTotal; }
    int64_t firstTimeNs() const { return firstTime; }

    // The figures, computed from everything added since construction or the last reset.
    SessionFigures figures() const;

    // The median interval in ns (0 with no interval): the b of the classification.
    uint64_t baseIntervalNs() const;

    // Every interval's length with its count, ascending (100 ns steps up to about 105 ms).
    const IntervalHistogram& intervalHistogram() const { return histogram; }

    // The picture's data over time: intervals, whole 100 ms windows (of the session's own time,
    // idle gaps included, as 0 Hz when empty).
    const SessionTimeline& timeline() const { return slots; }

    // Every interval in order: its index, its end as ns after the first report, its length in ns.
    void forEachInterval(const std::function<void(std::size_t index, uint64_t endNs, uint64_t lengthNs)>& visit) const;

    // The classification against base interval b (ns), one call per verdict, in order. After
    // every interval g > 1.5 b the stream is followed until it is back on its beat. The beat is
    // where the report before g and the (up to 8) reports before it since the last verdict
    // place it by whole periods: their median, at most 0.5 b from that report. Report j after
    // that report is back on the beat when it is not followed by an interval shorter than
    // 0.5 b and lies within 0.25 b of k b from the beat, k >= j. The first such report with
    // k = j wins, else the first with k > j: the j - 1 reports before it were handled late and
    // k - j reports are missing. Without one, round(g / b) - 1 reports are missing. The stream
    // is followed for up to 8 reports beyond the periods it owes (the intervals' excess over
    // b), 256 at most.
    void classify(uint64_t baseNs, const std::function<void(const Fault&)>& verdict) const;

private:
    static constexpr uint32_t kLongInterval = 0xFFFFFFFFu;  // stored for >= 2^32 - 1 ns
    static constexpr std::size_t kBlockSize = std::size_t{1} << 16;
    static constexpr std::size_t kMaxWindowCount = std::size_t{1} << 20;  // counts above read as this

    // Where the stream is back on its beat after a long interval: the report's count j after the
    // one before the interval (0: not within reach) and the whole periods k it lies at.
    struct BeatReturn {
        uint64_t reports = 0;
        uint64_t periods = 0;
    };

    bool isIdleGap(uint64_t lengthNs) const;
    void closeMovingWindows(uint64_t index);
    void closeTimelineWindows(uint64_t index);
    uint64_t intervalAt(std::size_t index) const;  // exact length, long ones included
    int64_t beatOffset(std::size_t longInterval, std::size_t runStart, uint64_t b) const;
    BeatReturn followToBeat(std::size_t longInterval, int64_t offset, uint64_t b) const;

    int64_t reports = 0;
    int64_t firstTime = 0;
    int64_t lastTime = 0;
    std::size_t intervalTotal = 0;
    uint64_t longestInterval = 0;
    IntervalHistogram histogram;
    SessionTimeline slots;

    // The idle gaps, and the windows of moving time (the session's time with them cut out).
    int64_t idleGaps = 0;
    uint64_t idleNs = 0;
    uint64_t movingWindow = 0;               // index of the window of the last report
    uint32_t movingWindowReports = 0;        // its reports so far
    std::vector<uint64_t> windowsWithCount;  // closed windows by their report count
    uint64_t closedWindows = 0;

    // The windows of the session's own time, for the picture.
    uint64_t timelineWindow = 0;
    uint32_t timelineWindowReports = 0;

    std::vector<std::vector<uint32_t>> blocks;  // intervals in ns, kBlockSize per block
    std::vector<uint64_t> longIntervals;        // exact lengths of the kLongInterval entries, in order
    std::vector<std::size_t> longIndices;       // their interval indices
};
