#pragma once

// The missed/late verdict of a session, fed report by report.
//
// Glossary:
// - beat: a moment the mouse may send on, k P after its first, P its period (its clock may run a
//   few hundred ppm off the PC's). It sends at most one report a beat; a report reaches the program
//   at or after its beat (late when more than P / 2 after), alone or in a burst.
// - stretch: the reports between two rests (or breaks): the hand moving.
// - rest: a gap longer than max(50 ms, 8 P) (engine/standard_rates.h): the hand still, never missed.
// - break: the span around reports Windows throttled while the program was in the background.
// - backlog: reports the PC held back and then handed over faster than the beat; they go onto
//   consecutive beats ending at the latest one the last of them can have been sent on.
// - tail: a stretch's reports after its last block of reports on the beat. A tail that lacks more
//   beats than a backlog and the mouse's usual left-out beats explain is a deficit the PC owes:
//   it does not settle, and when a stream ends so, the tail is unresolved, never missed.
// - missed: a beat inside a stretch with no report on which the hand had moved the mouse at least
//   a count; motion-skipped: one the hand left empty. A hand slower than a count a beat on every
//   axis (at most one of its last 8 moving reports carried more) sends as soon as it has a whole
//   count: a beat may be empty before a report of one count; one of more carries beats left out.
//
// The parts, in the order a report meets them:
// 1. The period (session/beat_period.*): P from a warm-up of reports, the count over the moving time
//    snapped to a standard rate; for a slow hand's sparse stream (mostly one count on the busier
//    axis: (1, 1) is as slow as (1, 0)) the finest standard beat its reports lie on.
// 2. The phase and drift: each block of reports' lower envelope of arrival against beat
//    (session/beat_envelope.*: a one-way delay is never negative, so the earliest reports mark the
//    beat) drives a phase-locked loop; only blocks that hold about a report a beat, lie close to the
//    envelope and came mostly alone are on the beat (a stream behind spreads over the beat, and one
//    handed over in bursts shows when the PC handed it over: neither teaches anything).
// 3. Placement: every report gets the latest beat it can have been sent on, beats strictly
//    increasing (a backward pass turns a backlog into consecutive beats); a tail that fills fewer
//    beats than it spans is a backlog still being handed over, and returns to the beat only on the
//    evidence of a block on it that the reports since fill, or of half a second kept on the beat.
// 4. The tally: once a beat is older than the settle delay, its report (or its absence) is counted:
//    missed, late, motion-skipped, rests, breaks, moving time; at the end what cannot be placed is
//    unresolved.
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
    double periodUs() const { return counts.periodUs; }  // settled().periodUs without the copy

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
    struct AxisCounts {  // a report's counts on each axis, |dx| and |dy| (capped)
        int32_t x = 0;
        int32_t y = 0;
        int32_t busier() const { return x > y ? x : y; }
    };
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

    // 1. The period. The choice is beat_period's; here the warm-up it reads, and the re-check
    // that takes P afresh when the mouse's rate changed.
    // P and the first phase from the warm-up, then the buffered reports. Unless `last`, only when
    // the count's period snaps to a standard rate, or a slow hand's reports lie on a standard beat.
    void lock(bool last);
    void relock();            // everything pending settles as it stands; the next reports make a new warm-up
    bool slowWarmup() const;  // most of the warm-up's moving reports carry one count on their busier axis
    std::vector<int64_t> warmup;
    std::vector<AxisCounts> warmupMotion;   // each buffered report's counts
    std::vector<uint8_t> warmupAfterBreak;  // and whether it is the first after a break
    double warmupMovingNs = 0;
    int64_t warmupIntervals = 0;
    bool slowHandLooked = false;  // the warm-up was looked at for a slow hand's beat
    int64_t checkMovingNs = 0;    // the rate's re-check
    int64_t checkIntervals = 0;
    int64_t checkMoving = 0;  // of the reports since, those that moved
    int64_t checkReports = 0;
    int64_t checkManyCounts = 0;  // of them, those of more than one count on their busier axis
    int rateMismatches = 0;

    // 2. The phase and drift: the beat model, beat k at anchorBase + anchorOffset + (k - anchorBeat)
    // P, and the tracker whose blocks' lower envelopes drive it (a phase-locked loop).
    void trackPhase(int64_t timeNs, double offsetNs, double sinceLastNs, AxisCounts moved);
    void closeBlock(int64_t timeNs);
    double beatTime(int64_t beat) const;  // ns after anchorBase
    bool locked = false;
    double periodNs = 0;
    double nominalPeriodNs = 0;
    double maxDrift = 0;  // how far the tracked period may move from the nominal one
    int64_t anchorBase = 0;
    double anchorOffset = 0;
    int64_t anchorBeat = 0;
    int64_t idleBeats = 0;  // a gap of more beats than this is the hand at rest
    std::vector<double> blockPhases;
    int64_t blockStart = 0;
    int64_t blockReports = 0;     // all reports of the block, bursts included
    int64_t blockMoving = 0;      // of them, reports that moved
    int64_t blockManyCounts = 0;  // and of more than one count on their busier axis
    int64_t rejectedBlocks = 0;
    double rejectedPhase = 0;
    int64_t lastOnBeatNs = 0;    // end of the last block that was on the beat
    int64_t onBeatSinceNs = -1;  // start of the blocks on the beat since (-1: the last block was not)
    double meanLatenessNs = 0;   // the blocks' mean lateness at their phase (0: none yet)
    // The hand's pace: one bit for each moving report placed, the newest lowest, set when it carried
    // more than one count on its busier axis. handSlow(): the last ones are a slow hand's.
    uint32_t paceManyCounts = 0;
    // And the beats its last kPaceGaps moving reports covered.
    static constexpr std::size_t kPaceGaps = 8;
    int64_t paceGaps[kPaceGaps] = {};
    std::size_t paceGapNext = 0;
    std::size_t paceGapReports = 0;
    int64_t paceGapBeats = 0;
    bool handSlow() const;

    // 3. Placement: the pending reports, each on the latest beat it can have been sent on, in runs
    // of consecutive beats that the backward pass merges.
    struct Pending {
        int64_t arrivalNs;
        int64_t latestBeat;      // L: the latest beat it can have been sent on
        double offsetNs;         // its arrival after beat L, by the model when it arrived
        int32_t motion;          // max(|dx|, |dy|) (capped); 0 when unknown or none
        uint32_t excusedBefore;  // excusedPushed before this report
        bool afterBreak;         // the first report after a throttled stretch
        bool slow;               // one count on every axis, amid a slow hand's reports
        bool slowHand;           // it moved, amid a slow hand's reports
        float usualEmpty;        // the hand's usual empty beats between reports, before it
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
    void place(int64_t timeNs, double sinceLastNs, AxisCounts moved, bool afterBreak);
    Tail tail() const;
    bool caughtUp(const Tail& t) const;  // the tail holds (nearly) every beat it spans
    // The tail lacks more beats than a backlog's reach and the mouse's usual left-out beats explain.
    bool deficitLeft(const Tail& t) const;
    // The reports since the last block on the beat fill nearly every beat.
    bool backOnBeat() const;
    // Every pending report came after the last block on the beat, and they fill clearly fewer beats
    // than they span: a deficit the PC may yet make up, so nothing of it settles.
    bool deficitPending() const;
    // The beats of the tail a slow hand left empty: not expected to be filled.
    int64_t excusedBeats(const Tail& t) const;
    // The end of a moving stretch: its last run and its tail, which no later report can push back.
    void closeStretch();
    void shiftLastRun();
    void packTail();
    void dropOldest();  // a backlog beyond reach: its oldest report is unresolved
    Ring<Pending> pending{kMaxPending};
    Ring<Run> runs{kMaxPending};
    // Beats left empty before slow reports (at most one count a beat they cover), pushed so far
    // (wraps), and the latest beat of the last report placed.
    uint32_t excusedPushed = 0;
    int64_t lastLatest = 0;
    bool hasLatest = false;

    // 4. The tally: beats older than the settle delay are counted, with the stretch's rests and
    // breaks and its moving time.
    void settleDue(int64_t nowNs);
    void settleFront(int64_t reports, const std::function<void(const VerdictEvent&)>& to);  // of the front run
    double sentShare() const;  // settled reports / (settled reports + missed)
    // The share of beats the mouse leaves out, as far as the verdict can tell: a deficit larger than
    // twice that (and a backlog's reach) is the PC behind.
    double leftOutShare() const;
    double movingSecondsTo(int64_t arrivalNs) const;
    void emit(const VerdictEvent& event, const std::function<void(const VerdictEvent&)>& to) const;
    BeatVerdictCounts finishInto(BeatVerdict& copy, const std::function<void(const VerdictEvent&)>& to) const;
    std::function<void(const VerdictEvent&)> listener;
    BeatVerdictCounts counts;
    bool hasSettled = false;
    int64_t settledBeat = 0;  // the beat of the last settled report
    int64_t settledArrival = 0;
    bool settledSlow = false;  // the last settled report moved, amid a slow hand's reports
    int64_t idleNs = 0;        // the rests' total length
    int64_t nextSettleNs = 0;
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
