#pragma once

// A PC that falls behind for seconds and catches up in bursts, as Wine's delivery does at
// 8000 Hz: the reports' delivery lags tens of milliseconds behind their arrival, and the PC hands
// them over in quick bursts a few milliseconds apart, in the order they came. Each time behind
// the lag rises (the PC hands over fewer reports than come), wanders about its level for a
// while, and falls back to nothing (it hands over more than come); the last time may last to
// the session's end, a deficit never caught up. Deterministic for a seed.

#include <cstdint>
#include <limits>

struct BehindOptions {
    double lagMs = 0;         // how far delivery lags at most (each time 50-100 % of it); 0 = never
    double everySeconds = 0;  // behind again about this long (50-150 %) after catching up; 0 = once at most
    double seconds = 2;       // how long each time lasts (50-150 %), falling behind and catching up included
    double burstMs = 2;       // while behind, reports are handed over in bursts about this far apart (50-150 %)
    bool atEnd = false;       // the last time behind lasts to the session's end: never caught up
};

// One time behind: the lag rises from 0 at `startNs` to its level at `riseEndNs`, wanders by up to
// a fifth of it, and falls from `fallStartNs` to 0 at `endNs` (both infinite for one that lasts).
struct BehindStretch {
    double startNs = std::numeric_limits<double>::infinity();
    double riseEndNs = std::numeric_limits<double>::infinity();
    double fallStartNs = std::numeric_limits<double>::infinity();
    double endNs = std::numeric_limits<double>::infinity();
    double levelNs = 0;
    double wavePeriodNs = 1;
    double wavePhase = 0;
};

// How far delivery lags at `atNs` (0 outside the stretch).
double behindLagNs(const BehindStretch& stretch, double atNs);

// The PC's delivery over a session.
struct BehindPc {
    BehindOptions options;
    BehindStretch stretch;  // the current one, or the next
    double nextBurstNs = 0;
    double finalStartNs = std::numeric_limits<double>::infinity();  // with atEnd: where the last one starts
    uint64_t rng = 0;
};

// A session from `sessionStartNs` to `sessionEndNs` (its last beat).
BehindPc startBehind(const BehindOptions& options, uint64_t seed, double sessionStartNs, double sessionEndNs);

// When the PC hands over a report that reached it at `readyNs`: then, when it is not behind;
// otherwise at the first burst whose lag lets the report through (not before a burst already
// used: the order stays).
double behindHandoverNs(BehindPc& pc, double readyNs);
