#pragma once

// The missed/late verdict of a session, fed report by report.
//
// The model: the mouse sends on an exact beat of period P (its clock may run a few hundred ppm
// off the PC's); a report reaches the program late, never early, alone or in a burst; the PC may
// fall behind for hundreds of milliseconds and then catch up; a missed report is a beat on which
// nothing was sent. So: P comes from the count of reports over the moving time, snapped to the
// standard rate within a few per cent; the beat's phase and drift follow the promptly arriving
// reports (a phase-locked loop on each block's lower envelope of arrival time minus beat time);
// every report gets the latest beat it can have been sent on, with beats strictly increasing (a
// backward pass over that assignment turns a backlog into consecutive beats); missed = beats with
// no report inside a moving stretch, late = reports handled more than P / 2 after their beat. A
// gap longer than max(50 ms, 8 P) is the hand at rest, never missed reports. A mouse moved slowly
// has nothing to send on some beats: when the reports on both sides of empty beats carry motion of
// at most one count per beat they cover, those beats count apart (motion-skipped), not as missed.
// Reports without motion (unknown, or a zero move) never do, so such streams' verdict is the time
// points' alone. Such a hand's count is no rate either: when most moving reports carry one count,
// P is the coarsest standard beat its reports lie on, clearly more of them than on the beat twice
// as long (which holds about half of them); a block of mostly one-count reports is not expected
// to fill its beats, nor are the empty beats before a slow report when the stream's tail is
// checked for a backlog.
//
// Windows 11 22H2 and later throttle the raw input of a program in the background (about 125 Hz):
// the reports it delivers then say nothing about the mouse. A report fed as throttled is counted
// apart and takes no part in the verdict: the span from the last unthrottled report before a
// throttled stretch to the first one after it is a break, like a rest without being one (no beat
// in it is missed, no report late, no idle gap counted), and the stream after it starts a new
// stretch. Throttled reports never give P: a stream throttled throughout leaves it unknown.
//
// Bounded work per report (amortised) and bounded memory, however long the stream. Not
// thread-safe: one thread feeds it and asks for the figures.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "engine/report_motion.h"

struct BeatVerdictCounts {
    int64_t reports = 0;             // reports fed since construction/reset, throttled ones included
    int64_t throttledReports = 0;    // of them fed as throttled: neither missed nor late
    double throttledSeconds = 0.0;   // the intervals next to throttled reports: their total length
    int64_t missedReports = 0;       // beats with no report, inside moving stretches
    int64_t motionSkippedBeats = 0;  // beats with no report amid motion of at most one count a beat
    int64_t lateReports = 0;         // reports handled more than P / 2 after their beat
    int64_t unresolvedReports = 0;   // reports left unplaced: by the session's end (finish()), or by a
                                     // backlog longer than the component's reach (then also live)
    int64_t idleGaps = 0;            // gaps longer than max(50 ms, 8 P): the hand at rest
    double idleSeconds = 0.0;        // their total length
    double movingSeconds = 0.0;      // first to last settled report minus idleSeconds and the breaks
    double periodUs = 0.0;           // the beat period P in use (0 until known)
};

// One settled verdict, for drawing (SVG marks) and logs.
enum class VerdictEventKind { Missed, Late, Idle };
struct VerdictEvent {
    VerdictEventKind kind;
    int64_t timeNs;    // Missed: the first missing beat; Late: the report's arrival; Idle: gap start
    int64_t count;     // Missed: beats missing here; Late: 1; Idle: 1
    int64_t lengthNs;  // Idle: the gap's length; otherwise 0
};

class BeatVerdict {
public:
    // How long a report stays pending before its beat is settled (a backlog the PC catches up on
    // within this time is placed whole), and how many reports may be pending at most.
    static constexpr int64_t kSettleDelayNs = 1'000'000'000;
    static constexpr std::size_t kMaxPending = std::size_t{1} << 15;
    // Reports buffered until P is known (0.5 s of moving time and 256 intervals, up to 2 s when
    // the count's rate is not a standard one, or this many).
    static constexpr std::size_t kWarmupReports = std::size_t{1} << 15;
    // Time points further than this after the first report (146 years) count as this far.
    static constexpr uint64_t kLongestSpanNs = uint64_t{1} << 62;

    BeatVerdict();

    // `throttled`: Windows held the report back (it came while throttled), so it is no evidence.
    void addReport(int64_t timeNs, ReportMotion motion = {}, bool throttled = false);
    void reset();  // keeps the listener

    // Live figures: what is settled so far (reports still pending are not yet counted either way).
    // O(1).
    BeatVerdictCounts settled() const { return counts; }

    // The session's end: everything settled; reports that cannot be placed count as unresolved.
    // Const: the component can keep being fed afterwards.
    BeatVerdictCounts finish() const;
    // The same, calling `listener` for each event the end settles, in the same order.
    BeatVerdictCounts finishEvents(const std::function<void(const VerdictEvent&)>& listener) const;

    // Called for each settled event, in the order of the beats they concern (a late report's arrival
    // may come after a later missed beat's time). May be empty.
    void setListener(std::function<void(const VerdictEvent&)> listener);

    int64_t pendingReports() const { return static_cast<int64_t>(warmup.size() + pending.size()); }

private:
    // A fixed-capacity double-ended queue (the pending reports and their runs).
    template <typename T>
    class Ring {
    public:
        explicit Ring(std::size_t capacity) : mask(capacity - 1) {}
        std::size_t size() const { return count; }
        bool empty() const { return count == 0; }
        bool full() const { return count == mask + 1; }
        T& front() { return items[head]; }
        const T& front() const { return items[head]; }
        T& back() { return items[(head + count - 1) & mask]; }
        const T& back() const { return items[(head + count - 1) & mask]; }
        T& at(std::size_t i) { return items[(head + i) & mask]; }
        const T& at(std::size_t i) const { return items[(head + i) & mask]; }
        void push_back(const T& value) {
            if (items.empty()) items.resize(mask + 1);
            items[(head + count++) & mask] = value;
        }
        void pop_back() { --count; }
        void pop_front() {
            head = (head + 1) & mask;
            --count;
        }
        void clear() { head = count = 0; }

    private:
        std::vector<T> items;  // allocated on first use
        std::size_t mask;
        std::size_t head = 0;
        std::size_t count = 0;
    };

    struct Pending {
        int64_t arrivalNs;
        int64_t latestBeat;      // L: the latest beat it can have been sent on
        double offsetNs;         // its arrival after beat L, by the model when it arrived
        int32_t motion;          // |dx| + |dy| (capped); 0 when unknown or none
        uint32_t excusedBefore;  // excusedPushed before this report
        bool afterBreak;         // the first report after a throttled stretch
    };
    struct Run {  // consecutive beats end - count + 1 .. end, held by consecutive pending reports
        int64_t end;
        int64_t count;
        bool afterBreak = false;  // starts with a report after a break: never joins the run before
    };

    // The reports of the last moving stretch after its last block on the beat: the first of them
    // (pending.size() when none), the run holding it, and the beat before it.
    struct Tail {
        std::size_t firstReport;
        std::size_t firstRun;
        int64_t before;
    };
    Tail tail() const;
    bool caughtUp(const Tail& t) const;  // the tail holds (nearly) every beat it spans
    // The reports since the last block on the beat fill nearly every beat.
    bool backOnBeat() const;
    double sentShare() const;  // settled reports / (settled reports + missed)
    bool slowWarmup() const;   // most of the warm-up's moving reports carry one count
    // The beats of the tail a slow hand left empty: not expected to be filled.
    int64_t excusedBeats(const Tail& t) const;

    // P and the first phase from the warm-up, then the buffered reports. Unless `last`, only when
    // the count's period snaps to a standard rate, or a slow hand's reports lie on a standard beat.
    void lock(bool last);
    void place(int64_t timeNs, double sinceLastNs, int32_t motion, bool afterBreak);
    void trackPhase(int64_t timeNs, double offsetNs, double sinceLastNs, bool oneCount);
    void closeBlock(int64_t timeNs);
    void settleFront(int64_t reports, const std::function<void(const VerdictEvent&)>& to);  // of the front run
    void dropOldest();
    void relock();
    void closeStretch();
    void shiftLastRun();
    void packTail();
    void settleDue(int64_t nowNs);
    void emit(const VerdictEvent& event, const std::function<void(const VerdictEvent&)>& to) const;
    double beatTime(int64_t beat) const;  // ns after anchorBase
    double movingSecondsTo(int64_t arrivalNs) const;
    BeatVerdictCounts finishInto(BeatVerdict& copy, const std::function<void(const VerdictEvent&)>& to) const;

    std::function<void(const VerdictEvent&)> listener;
    BeatVerdictCounts counts;

    // Before P is known.
    std::vector<int64_t> warmup;
    std::vector<int32_t> warmupMotion;      // each buffered report's motion, as Pending::motion
    std::vector<uint8_t> warmupAfterBreak;  // and whether it is the first after a break
    double warmupMovingNs = 0;
    int64_t warmupIntervals = 0;
    bool slowHandLooked = false;  // the warm-up was looked at for a slow hand's beat

    // The beat model: beat k at anchorBase + anchorOffset + (k - anchorBeat) P.
    bool locked = false;
    double periodNs = 0;
    double nominalPeriodNs = 0;
    double maxDrift = 0;  // how far the tracked period may move from the nominal one
    int64_t anchorBase = 0;
    double anchorOffset = 0;
    int64_t anchorBeat = 0;
    int64_t idleBeats = 0;  // a gap of more beats than this is the hand at rest

    // The phase tracker: each block's lower envelope drives a phase-locked loop.
    std::vector<double> blockPhases;
    int64_t blockStart = 0;
    int64_t blockReports = 0;   // all reports of the block, bursts included
    int64_t blockOneCount = 0;  // of them, reports of one count
    // Beats left empty before slow reports (at most one count a beat they cover), pushed so far
    // (wraps), and the latest beat of the last report placed.
    uint32_t excusedPushed = 0;
    int64_t lastLatest = 0;
    bool hasLatest = false;
    int64_t rejectedBlocks = 0;
    double rejectedPhase = 0;
    int64_t lastOnBeatNs = 0;   // end of the last block that was on the beat
    double meanLatenessNs = 0;  // the blocks' mean lateness at their phase (0: none yet)

    // Pending reports, their runs, and what is settled.
    Ring<Pending> pending{kMaxPending};
    Ring<Run> runs{kMaxPending};
    bool hasSettled = false;
    int64_t settledBeat = 0;  // the beat of the last settled report
    int64_t settledArrival = 0;
    bool settledSlow = false;  // the last settled report moved, by at most one count a beat it covers
    int64_t idleNs = 0;        // the rests' total length
    int64_t nextSettleNs = 0;
    int64_t checkMovingNs = 0;  // the rate's re-check
    int64_t checkIntervals = 0;
    int64_t checkMoving = 0;    // of the reports since, those that moved
    int64_t checkOneCount = 0;  // and those of one count
    int rateMismatches = 0;
    int64_t origin = 0;  // the first report's time point: the times above count from it
    int64_t lastArrival = 0;
    bool hasReport = false;

    // Throttled reports and the breaks they make.
    bool hasUnthrottled = false;  // an unthrottled report came: a throttled stretch after it is a break
    bool inBreak = false;         // throttled reports since the last unthrottled one
    bool lastThrottled = false;   // the report before was throttled
    int64_t lastUnthrottled = 0;  // the last unthrottled report's arrival
    int64_t throttledNs = 0;      // throttledSeconds in ns
    int64_t leadNs = 0;           // throttled time before the first unthrottled report
    int64_t breakNs = 0;          // the settled breaks' total length
};
