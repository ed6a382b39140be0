#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "session/beat_verdict.h"
#include "session/dropout_watch.h"
#include "session/interval_histogram.h"
#include "session/motion_limit.h"
#include "session/session_timeline.h"

// The figures of a whole recorded session: every interval between consecutive reports, the
// short ones too (the live engine drops intervals under 100 µs, but a report the PC handled
// late often lands a few µs before the next one). The missed/late verdict is the streaming
// BeatVerdict's at the session's end. The hand at rest is no part of the rates: a gap longer
// than max(50 ms, 8 P) is an idle gap, and the mean rate and the 100 ms windows count the
// moving time only (the idle gaps cut out).
struct SessionFigures {
    int64_t reports = 0;
    double seconds = 0.0;         // first to last report
    double meanRateHz = 0.0;      // intervals outside idle gaps / moving seconds; 0 without moving time
    double baseIntervalUs = 0.0;  // median interval: the element of index n / 2 in ascending order
    double p1IntervalUs = 0.0;    // element of index n / 100
    double p99IntervalUs = 0.0;   // element of index 99 n / 100
    double longestGapUs = 0.0;
    double low1PercentHz = 0.0;     // 1st percentile of the rates of the whole 100 ms windows of moving time
    int64_t missedReports = 0;      // beats with no report, inside moving stretches
    int64_t lateReports = 0;        // reports handled more than P / 2 after their beat
    int64_t unresolvedReports = 0;  // reports the session's end left unplaced
    int64_t throttledReports = 0;   // reports Windows throttled: left out of missed and late
    int64_t idleGaps = 0;           // gaps longer than max(50 ms, 8 P): the hand at rest
    double idleSeconds = 0.0;       // their total length
    double periodUs = 0.0;          // the beat period P of the verdict (0 when unknown); not printed
    // What the reports' motion tells; all none when no report carried motion (old traces,
    // absolute positions), since without it a slow hand and a dropout cannot be told apart.
    std::optional<double> motionLimitedShare;   // share of moving time the hand held the rate down
    std::optional<int64_t> motionSkippedBeats;  // beats a slow hand left empty (not missed)
    std::optional<int64_t> dropouts;            // long gaps amid fast motion: the link lost reports
    std::optional<double> longestDropoutMs;     // the longest of them (0 without any)
};

// Collects a session's time points and summarises them. Not thread-safe: one thread feeds it
// (the trace writer, or the replay), and the same thread asks for the figures.
//
// Bounded memory however long the session: the intervals go into a histogram of 100 ns bins
// (exact for the stamps of a 10 MHz counter) with the rare long ones exactly beside it, the
// windows' report counts into a histogram of counts, the verdict keeps a bounded window of
// pending reports, and the picture's data go into a fixed number of time slots. The
// percentiles are the exact elements of their rank.
class SessionSummary {
public:
    static constexpr int64_t kWindowNs = 100'000'000;  // the windows of low1PercentHz
    // A gap longer than max(kMinIdleGapNs, kIdlePeriods P) is the hand at rest.
    static constexpr uint64_t kMinIdleGapNs = 50'000'000;
    static constexpr uint64_t kIdlePeriods = 8;

    SessionSummary();
    SessionSummary(SessionSummary&& other) noexcept;
    SessionSummary& operator=(SessionSummary&& other) noexcept;
    SessionSummary(const SessionSummary&) = delete;
    SessionSummary& operator=(const SessionSummary&) = delete;

    // The rates and intervals take the time point; the motion goes to the verdict, the
    // motion-limited share and the dropouts; `throttled` (Windows held the report back) to the
    // verdict alone.
    void addReport(int64_t timePointNs, ReportMotion motion = {}, bool throttled = false);
    void reset();

    int64_t reportCount() const { return reports; }
    std::size_t intervalCount() const { return static_cast<std::size_t>(histogram.count()); }
    int64_t firstTimeNs() const { return firstTime; }

    // The figures, computed from everything added since construction or the last reset.
    SessionFigures figures() const;

    // The median interval in ns (0 with no interval).
    uint64_t baseIntervalNs() const;

    // Every interval's length with its count, ascending (100 ns steps up to about 105 ms).
    const IntervalHistogram& intervalHistogram() const { return histogram; }

    // The picture's data over time: intervals, whole 100 ms windows (of the session's own time,
    // idle gaps included, as 0 Hz when empty), and the verdict's missed and late reports, those
    // the session's end settles included.
    SessionTimeline timeline() const;

private:
    static constexpr std::size_t kMaxWindowCount = std::size_t{1} << 20;  // counts above read as this
    static constexpr uint64_t kLongestVerdictNs = uint64_t{1} << 53;

    void listen();  // the verdict's events into this summary's timeline
    void mark(const VerdictEvent& event, SessionTimeline& into) const;
    bool isIdleGap(uint64_t lengthNs) const;
    void closeMovingWindows(uint64_t index);
    void closeTimelineWindows(uint64_t index);

    int64_t reports = 0;
    int64_t firstTime = 0;
    int64_t lastTime = 0;
    uint64_t longestInterval = 0;
    IntervalHistogram histogram;
    SessionTimeline slots;
    BeatVerdict verdict;
    MotionLimitTally motionLimit;
    DropoutWatch dropoutWatch;
    bool motionKnown = false;
    int64_t dropouts = 0;
    int64_t longestDropoutNs = 0;

    // The windows of moving time (the session's time with the idle gaps cut out).
    uint64_t idleNs = 0;
    uint64_t movingWindow = 0;               // index of the window of the last report
    uint32_t movingWindowReports = 0;        // its reports so far
    std::vector<uint64_t> windowsWithCount;  // closed windows by their report count
    uint64_t closedWindows = 0;

    // The windows of the session's own time, for the picture.
    uint64_t timelineWindow = 0;
    uint32_t timelineWindowReports = 0;
};
