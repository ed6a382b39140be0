#include "session/simulated_behind.h"

#include <algorithm>
#include <cmath>

#include "session/simulated_random.h"

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kInfinity = std::numeric_limits<double>::infinity();
// Falling behind, the PC hands over 50-90 % of the reports that come: the lag grows at 0.1-0.5 of
// the time passing. Catching up, it hands over 150-300 % of them.
constexpr double kRiseSlopeMin = 0.1;
constexpr double kRiseSlopeSpread = 0.4;
constexpr double kFallSlopeMin = 0.5;
constexpr double kFallSlopeSpread = 1.5;
// While behind, the lag wanders by up to a fifth of its level, slowly enough (a period of at least
// 0.5 s and 20 levels) that the PC never hands over a report before the one that came earlier.
constexpr double kWave = 0.2;
constexpr double kWaveMinPeriodNs = 0.5e9;
constexpr double kWavePeriodLevels = 20;
// The shortest spacing of bursts: 1 µs, whatever the options say.
constexpr double kMinBurstNs = 1000;
// Salt for the PC's own random stream, apart from the session's.
constexpr uint64_t kSalt = 0xB0B5ED5EB0B5ED5Eull;

// The next time behind, starting about everySeconds after `afterNs` (or at the last one's start).
void scheduleStretch(BehindPc& pc, double afterNs) {
    const BehindOptions& o = pc.options;
    double start = o.everySeconds > 0 ? afterNs + o.everySeconds * 1e9 * (0.5 + uniformOf(pc.rng)) : kInfinity;
    start = std::min(start, pc.finalStartNs);
    BehindStretch s;
    if (start == kInfinity) {
        pc.stretch = s;
        return;
    }
    const double length = o.seconds * 1e9 * (0.5 + uniformOf(pc.rng));
    s.levelNs = o.lagMs * 1e6 * (0.5 + 0.5 * uniformOf(pc.rng));
    double rise = s.levelNs / (kRiseSlopeMin + kRiseSlopeSpread * uniformOf(pc.rng));
    double fall = s.levelNs / (kFallSlopeMin + kFallSlopeSpread * uniformOf(pc.rng));
    if (rise + fall > length) {
        const double scale = length / (rise + fall);
        rise *= scale;
        fall *= scale;
    }
    s.wavePeriodNs = std::max(kWaveMinPeriodNs, kWavePeriodLevels * s.levelNs);
    s.wavePhase = 2 * kPi * uniformOf(pc.rng);
    s.startNs = start;
    s.riseEndNs = start + rise;
    s.endNs = start + length;
    s.fallStartNs = s.endNs - fall;
    if (s.endNs > pc.finalStartNs) s.fallStartNs = s.endNs = kInfinity;  // the last one: never caught up
    pc.stretch = s;
    pc.nextBurstNs = start;
}

}  // namespace

double behindLagNs(const BehindStretch& s, double t) {
    if (t <= s.startNs || t >= s.endNs) return 0;
    double envelope = 1;
    if (t < s.riseEndNs) {
        envelope = (t - s.startNs) / (s.riseEndNs - s.startNs);
    } else if (t > s.fallStartNs) {
        envelope = (s.endNs - t) / (s.endNs - s.fallStartNs);
    }
    const double wave = 1 + kWave * std::sin(2 * kPi * (t - s.startNs) / s.wavePeriodNs + s.wavePhase);
    return envelope * s.levelNs * wave;
}

BehindPc startBehind(const BehindOptions& options, uint64_t seed, double sessionStartNs, double sessionEndNs) {
    BehindPc pc;
    pc.options = options;
    pc.rng = seed ^ kSalt;
    if (options.lagMs <= 0) return pc;
    if (options.atEnd) {
        pc.finalStartNs = std::max(sessionStartNs, sessionEndNs - options.seconds * 1e9 * (0.5 + uniformOf(pc.rng)));
    }
    scheduleStretch(pc, sessionStartNs);
    return pc;
}

double behindHandoverNs(BehindPc& pc, double readyNs) {
    while (readyNs >= pc.stretch.endNs) scheduleStretch(pc, pc.stretch.endNs);
    if (readyNs < pc.stretch.startNs) return readyNs;
    const double burstNs = std::max(kMinBurstNs, pc.options.burstMs * 1e6);
    while (pc.nextBurstNs < pc.stretch.endNs && pc.nextBurstNs - behindLagNs(pc.stretch, pc.nextBurstNs) < readyNs) {
        pc.nextBurstNs += burstNs * (0.5 + uniformOf(pc.rng));
    }
    // Past the last burst the lag is gone: the stretch's end hands over what is left.
    return std::min(pc.nextBurstNs, pc.stretch.endNs);
}
