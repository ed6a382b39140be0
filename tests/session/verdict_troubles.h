#pragma once

// The kinds of trouble the missed/late verdict is judged under, as simulated sessions: shared by
// its table-driven tests and the benchmark that prints its figures.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "session/simulated_session.h"

struct Trouble {
    const char* name;
    double ppm;
    double jitterShare;  // mean latency as a share of P
    double stallsPerSecond;
    double stallMs;
    double backlogShare;
    double dropChance;
    int64_t dropEvery;
    double pauseEvery;
};

// One kind of trouble each: what the tests hold to the targets.
extern const std::vector<Trouble> kSingleTroubles;
// All of them at once, milder and harsher: the benchmark's figures only.
extern const std::vector<Trouble> kCombinedTroubles;

extern const double kTroubleRatesHz[5];  // 125, 1000, 2000, 4000 and 8000 Hz

// A session at `rate` with that trouble: long enough for 0.1 % of its reports to be a few, short
// enough for a sanitizer build.
SimulationOptions troubleSession(double rate, const Trouble& trouble, uint64_t seed);

// The truth of the first `count` reports (those a verdict placed when it left the rest
// unresolved), with the idle threshold of period `periodNs`.
SimulationTruth truthOfPlaced(const std::vector<SimulatedReport>& reports, std::size_t count, double periodNs);

// The targets: missed within 5 % of the truth (at least 3), or at most 0.1 % of the reports when
// none were left out; late within 10 % (at least 3).
int64_t missedTolerance(int64_t truthMissed, int64_t reports);
int64_t lateTolerance(int64_t truthLate);

// The troubles of a mouse moved by a hand, whose reports carry their counts: slow hands that leave
// beats empty (along an axis, diagonal, in circles, from the session's start), ordinary delivery
// jitter at 8000 Hz, a PC behind for seconds that hands reports over in bursts. Each is judged
// with nothing left out and with beats left out (kHandLeftOutChance).
struct HandTrouble {
    const char* name;
    double rateHz;
    double seconds;
    HandOptions hand;
    double ppm;
    double jitterUs;
    double pauseEvery;
    BehindOptions behind;
};

extern const std::vector<HandTrouble> kHandTroubles;
// With beats left out: each beat with counts to send starts a run of 1-3 with this chance.
extern const double kHandLeftOutChance;

SimulationOptions handTroubleSession(const HandTrouble& trouble, bool leftOut, uint64_t seed);

// The truth of the first `count` reports of a session with a hand: as truthOfPlaced, a beat
// counted missed only where the mouse left out counts to send, the others empty.
SimulationTruth handTruthOfPlaced(const std::vector<SimulatedReport>& reports, std::size_t count, double periodNs);

// Late within 10 % of the truth, at least 20.
int64_t handLateTolerance(int64_t truthLate);
