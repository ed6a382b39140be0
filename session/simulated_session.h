#pragma once

// A simulated mouse session with its ground truth: what the missed/late verdict is judged by.
//
// The model: the mouse sends on an exact beat of period P (its clock may run some ppm off the
// PC's); a report reaches the program late, never early: after an exponential latency, in the
// order sent, and never before the PC has handed over the one before it. The PC may stall
// (hold everything for a while, then release it at once) or fall behind for a stretch (hand
// reports over slower than they come, then catch up), or for seconds with its delivery lagging
// tens of milliseconds and handing reports over in bursts (simulated_behind.h). The mouse may
// leave beats out (missed reports) and the hand may rest (no report for longer than the idle
// threshold). Pure and deterministic for a seed: the same options give the same reports on
// every machine.
//
// Without a hand the mouse sends on every beat it does not leave out, and its reports carry no
// motion. With one (simulated_hand.h) it sends on a beat only when the hand has crossed a whole
// count on either axis since its last report, with those counts: a slow hand leaves beats empty
// (no report, nothing lost), and a beat left out with counts to send is a missed report whose
// counts go with the next one. The hand stands still while it rests.

#include <cstdint>
#include <vector>

#include "engine/report_motion.h"
#include "session/simulated_behind.h"
#include "session/simulated_hand.h"

struct SimulationOptions {
    double rateHz = 1000;     // the mouse's nominal rate
    double seconds = 1;       // length of the session (beats over this time, pauses included)
    uint64_t seed = 1;        // the random stream
    double ppm = 0;           // the mouse's clock against the PC's: > 0 runs fast (shorter period)
    double jitterUs = 0;      // mean of the PC's exponential latency
    int64_t stallEvery = 0;   // a stall after every Nth report sent; 0 = none
    double stallMs = 0;       // a stall holds everything for up to this long
    double backlogShare = 0;  // share of the time the PC spends behind (stretches of 100-400 ms)
    int64_t dropEvery = 0;    // every Nth beat starts a run of 1-3 beats not sent; 0 = none
    double dropChance = 0;    // or: each beat starts such a run with this probability
    double pauseEvery = 0;    // the hand rests about every S seconds; 0 = never
    HandOptions hand;         // the hand that moves the mouse; speed 0: none (a report on every beat)
    BehindOptions behind;     // the PC behind for seconds, handing over in bursts; lagMs 0: never
};

struct SimulationTruth {
    int64_t slots = 0;          // beats inside moving stretches (first to last sent beat of each)
    int64_t reports = 0;        // reports sent (and delivered)
    int64_t missed = 0;         // beats not sent inside moving stretches (with a hand: that had counts to send)
    int64_t late = 0;           // reports delivered more than P / 2 after their send time
    int64_t idleGaps = 0;       // rests of the hand between two reports
    int64_t empty = 0;          // beats inside moving stretches the hand left empty: nothing to send
    int64_t lateAtEnd = 0;      // the late reports at the session's end (the PC still behind when it ended)
    int64_t longestLateNs = 0;  // the longest delivery after a report's send time
    double periodNs = 0;        // the mouse's true period
};

struct SimulatedReport {
    int64_t sendNs = 0;        // the beat it was sent on (the PC's clock, unrounded to the ns)
    int64_t arrivalNs = 0;     // when the program handles it: a multiple of 100 ns, never decreasing
    int64_t beat = 0;          // the beat's index from the session's first beat
    ReportMotion motion;       // with a hand: the counts it carries; unknown without one
    int64_t missedBefore = 0;  // beats left out since the report before (with a hand: with counts to send)
};

// The idle threshold of the model: a gap longer than this is the hand at rest.
int64_t idleThresholdNs(double periodNs);

// With a hand, a gap of more beats than this between two reports is a rest (truth's idleGaps).
int64_t idleBeats(double periodNs);

// Produces the session report by report, in arrival order, with bounded memory.
class SessionSimulator {
public:
    explicit SessionSimulator(const SimulationOptions& options);

    // The next report; false at the end of the session.
    bool next(SimulatedReport& report);

    // The truth of the reports produced so far: the whole session's once next() returned false.
    const SimulationTruth& truth() const { return truthSoFar; }

private:
    double uniform();  // [0, 1)
    double exponential(double mean);
    void scheduleStall(double fromNs);
    void scheduleBacklog(double fromNs);
    void schedulePause(double fromNs);
    // A beat left out? Starts or goes on with a run of 1-3 (drop options); `k` the beat.
    bool leftOut(int64_t k);
    void countTruth(const SimulatedReport& report);

    SimulationOptions options;
    SimulationTruth truthSoFar;
    uint64_t rng = 0;
    double periodNs = 0;
    double startNs = 0;
    int64_t beats = 0;  // beats in the session
    int64_t beat = 0;   // the next beat to consider
    int64_t dropLeft = 0;
    bool afterDrop = false;  // the beat after a run is always sent
    int64_t lastSentBeat = -1;
    bool pausedSinceLast = false;
    double previousArrival = 0;
    bool hasPrevious = false;

    double stallStart = -1;  // the pending stall [stallStart, stallEnd); -1 = none
    double stallEnd = -1;
    double backlogStart = 0;  // the next (or current) backlog stretch
    double backlogEnd = 0;
    double backlogSpacing = 0;
    double pauseStart = 0;  // the next (or current) rest
    double pauseEnd = 0;

    // The hand, its sensor's counts sent, the time it rested so far, and the beats since the
    // last report it left empty or the mouse left out (all of them without a hand).
    bool hasHand = false;
    SensorCounts sent;
    double restedNs = 0;
    int64_t emptySinceLast = 0;
    int64_t leftOutSinceLast = 0;
    int64_t idleBeatCount = 0;  // idleBeats(P): with a hand, a longer gap is a rest
    int64_t lateRun = 0;        // late reports since the last prompt one: truth's lateAtEnd

    bool hasBehind = false;
    BehindPc behind;
};

// The whole session at once (tests): every report in arrival order, and the truth.
std::vector<SimulatedReport> simulateSession(const SimulationOptions& options, SimulationTruth* truth = nullptr);
