#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

// The figures of a whole recorded session: every interval between consecutive reports, the
// short ones too (the live engine drops intervals under 100 µs, but a report the PC handled
// late often lands a few µs before the next one, and that short interval is what tells a late
// report from a missed one).
struct SessionFigures {
    int64_t reports = 0;
    double seconds = 0.0;         // first to last report
    double meanRateHz = 0.0;      // (reports - 1) / seconds; 0 without a span
    double baseIntervalUs = 0.0;  // median interval: the element of index n / 2 in ascending order
    double p1IntervalUs = 0.0;    // element of index n / 100
    double p99IntervalUs = 0.0;   // element of index 99 n / 100
    double longestGapUs = 0.0;
    double low1PercentHz = 0.0;  // 1st percentile of the rates of the whole 100 ms windows
    int64_t missedReports = 0;
    int64_t lateReports = 0;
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
// Storage is sized for long sessions: an interval is 4 bytes (nanoseconds; an interval of
// 4.29 s or more is kept exactly in a short side list), in blocks, so an hour at 8000 Hz
// (28.8 million intervals) holds about 115 MB and never copies itself while it grows. The
// percentiles are selected by two counting passes over the stored intervals, without a copy.
class SessionSummary {
public:
    static constexpr int64_t kWindowNs = 100'000'000;  // the windows of low1PercentHz

    void addReport(int64_t timePointNs);
    void reset();

    int64_t reportCount() const { return reports; }
    std::size_t intervalCount() const { return intervalTotal; }
    int64_t firstTimeNs() const { return firstTime; }

    // The figures, computed from everything added since construction or the last reset.
    SessionFigures figures() const;

    // The median interval in ns (0 with no interval): the b of the classification.
    uint64_t baseIntervalNs() const;

    // Every interval in order: its index, its end as ns after the first report, its length in ns.
    void forEachInterval(const std::function<void(std::size_t index, uint64_t endNs, uint64_t lengthNs)>& visit) const;

    // Every 100 ms window from the first report that holds a report, in order: its index and
    // its report count. The window of the last report is included although it is not whole.
    void forEachWindow(const std::function<void(uint64_t index, uint32_t reports)>& visit) const;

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

    struct Window {
        uint64_t index;
        uint32_t reports;
    };

    // Where the stream is back on its beat after a long interval: the report's count j after the
    // one before the interval (0: not within reach) and the whole periods k it lies at.
    struct BeatReturn {
        uint64_t reports = 0;
        uint64_t periods = 0;
    };

    uint64_t intervalAt(std::size_t index) const;  // exact length, long ones included
    int64_t beatOffset(std::size_t longInterval, std::size_t runStart, uint64_t b) const;
    BeatReturn followToBeat(std::size_t longInterval, int64_t offset, uint64_t b) const;
    std::vector<uint64_t> selectIntervals(const std::vector<std::size_t>& ranks) const;

    int64_t reports = 0;
    int64_t firstTime = 0;
    int64_t lastTime = 0;
    std::size_t intervalTotal = 0;
    std::vector<std::vector<uint32_t>> blocks;  // intervals in ns, kBlockSize per block
    std::vector<uint64_t> longIntervals;        // exact lengths of the kLongInterval entries, in order
    std::vector<std::size_t> longIndices;       // their interval indices
    uint64_t longestInterval = 0;
    std::vector<Window> windows;  // closed windows with reports, in order
    Window openWindow{0, 0};      // the window of the last report
};
