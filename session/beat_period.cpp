#include "session/beat_period.h"

#include <algorithm>
#include <cmath>
#include <iterator>

#include "engine/standard_rates.h"
#include "session/beat_envelope.h"

namespace {

// A warm-up block is on a standard beat holding this share of its beats (a PC behind hands over fewer).
constexpr double kWarmupDenseShare = 0.85;
// A warm-up whose moving reports mostly carry one count is a hand too slow for every beat: its beat
// is the finest standard one whose reports lie at least this share of it earlier, on average, than
// on the beat twice as long (a third to a half on the mouse's beat, nothing but wrapped jitter on a
// finer one), and earlier by more than their mean lateness on it. (A mouse that sends on every beat
// with a share of its reports half a period late gains that share of the finer beat: 0.24 at 40 %.)
constexpr double kFinerGain = 0.25;

// A rate of its own: the period that keeps the warm-up's blocks on one beat. Each block's phase
// of least total lateness against `period`, unwrapped from block to block; their slope over time
// corrects the period (twice: first in short blocks, then in longer ones for precision).
double refinePeriod(const std::vector<int64_t>& times, double period) {
    std::vector<double> phases;
    for (int pass = 0; pass < 2; ++pass) {
        double sumT = 0, sumP = 0, sumTT = 0, sumTP = 0, n = 0;
        double previous = 0;
        double unwrapped = 0;
        std::size_t start = 0;
        phases.clear();
        for (std::size_t i = 0; i < times.size(); ++i) {
            if (i > start && static_cast<double>(times[i] - times[i - 1]) >= kBurstShare * period) {
                phases.push_back(wrapPhase(static_cast<double>(times[i] - times[0]), period));
            }
            // The first pass in short blocks: a period some per cent off moves the beat by less than
            // half a period between them.
            if ((pass > 0 && times[i] - times[start] < kBlockNs) || phases.size() < kBlockMinReports) continue;
            double meanLateness = 0;
            const double phase = envelopePhase(phases, period, meanLateness);
            if (n == 0) {
                unwrapped = phase;
            } else {
                unwrapped += wrapPhase(phase - previous + period / 2, period) - period / 2;
            }
            previous = phase;
            const double t = static_cast<double>(times[i] - times[0]);
            sumT += t;
            sumP += unwrapped;
            sumTT += t * t;
            sumTP += t * unwrapped;
            n += 1;
            phases.clear();
            start = i;
        }
        const double denominator = n * sumTT - sumT * sumT;
        if (n < 3 || denominator <= 0) break;
        const double slope = (n * sumTP - sumT * sumP) / denominator;  // beat's phase per ns
        period *= 1 + slope;
    }
    return period;
}

// Cuts the warm-up into blocks of at least kBlockNs and kBlockMinReports phases against `period`
// (a report a burst handed over after the one before gives none), and calls visit(phases, first,
// last) for each: the phases, and the block's first and last report.
template <typename Visit>
void forEachBlock(const std::vector<int64_t>& times, double period, std::vector<double>& phases, Visit&& visit) {
    std::size_t start = 0;
    phases.clear();
    for (std::size_t i = 0; i < times.size(); ++i) {
        if (i > start && static_cast<double>(times[i] - times[i - 1]) >= kBurstShare * period) {
            phases.push_back(wrapPhase(static_cast<double>(times[i] - times[start]), period));
        }
        if (times[i] - times[start] < kBlockNs || phases.size() < kBlockMinReports) continue;
        visit(phases, start, i);
        phases.clear();
        start = i;
    }
}

// The standard rate's period most of the warm-up's blocks are on the beat of (at least a third of
// them), else 0.
double standardPeriodOnBeat(const std::vector<int64_t>& times) {
    double best = 0;
    std::size_t bestBlocks = 0;
    std::vector<double> phases;
    for (const double rate : kStandardRatesHz) {
        const double period = 1e9 / rate;
        std::size_t blocks = 0;
        std::size_t onBeat = 0;
        forEachBlock(times, period, phases, [&](std::vector<double>& block, std::size_t first, std::size_t last) {
            double meanLateness = 0;
            envelopePhase(block, period, meanLateness);
            const double beats = static_cast<double>(times[last] - times[first]) / period;
            ++blocks;
            if (blockOnBeat(meanLateness, period, static_cast<double>(last - first) / beats, kWarmupDenseShare)) {
                ++onBeat;
            }
        });
        if (onBeat * 3 >= blocks && onBeat > bestBlocks) {
            bestBlocks = onBeat;
            best = period;
        }
    }
    return best;
}

// The warm-up's reports' mean lateness behind their block's lower envelope on a beat of `period`
// (negative when no block has enough reports).
double latenessOnGrid(const std::vector<int64_t>& times, double period, std::vector<double>& phases) {
    double sum = 0;
    std::size_t blocks = 0;
    forEachBlock(times, period, phases, [&](std::vector<double>& block, std::size_t, std::size_t) {
        double meanLateness = 0;
        envelopePhase(block, period, meanLateness);
        sum += meanLateness;
        ++blocks;
    });
    return blocks > 0 ? sum / static_cast<double>(blocks) : -1.0;
}

// The finest standard beat, no longer than the count's period, that the warm-up's reports lie on,
// else 0. A hand too slow for every beat leaves beats empty at random, so the count's period is
// longer than the mouse's. On the mouse's beat, or any beat it divides, the beat twice as long puts
// a third to a half of the reports a whole period late: their mean lateness behind the lower
// envelope grows by that share of P. On a beat finer than the mouse's, the beat twice as long adds
// only the delivery jitter that wraps past the finer beat, which is less than the jitter's own mean
// lateness on the finer beat (for exponential jitter of mean m, P e^-a / (1 + e^-a) against
// m - P e^-a / (1 - e^-a), a = P / m).
double slowHandPeriod(const std::vector<int64_t>& times, double countPeriod) {
    std::vector<double> phases;
    for (std::size_t i = std::size(kStandardRatesHz); i-- > 0;) {  // from the finest
        const double period = 1e9 / kStandardRatesHz[i];
        if (period > countPeriod * (1 + kSnapTolerance)) break;
        const double fine = latenessOnGrid(times, period, phases);
        const double coarse = latenessOnGrid(times, 2 * period, phases);
        if (fine >= 0 && coarse >= 0 && coarse - fine >= std::max(kFinerGain * period, fine)) return period;
    }
    return 0;
}

}  // namespace

double snapPeriod(double periodNs) {
    for (const double rate : kStandardRatesHz) {
        const double nominal = 1e9 / rate;
        if (std::fabs(periodNs / nominal - 1) <= kSnapTolerance) return nominal;
    }
    return 0;
}

bool mostlyOneCount(int64_t moving, int64_t oneCount) {
    return moving >= static_cast<int64_t>(kBlockMinReports) && oneCount * 2 > moving;
}

PeriodChoice choosePeriod(const std::vector<int64_t>& times, const std::vector<uint8_t>& afterBreak, double countPeriod,
                          bool slowHand, bool last) {
    const double period = slowHand ? slowHandPeriod(times, countPeriod) : 0.0;
    if (period == 0 && !last && snapPeriod(countPeriod) == 0) return {};  // a longer warm-up first
    // The median interval, for a mouse of a rate of its own (left-out reports would lengthen the
    // count's period).
    std::vector<double> intervals;
    intervals.reserve(times.size());
    for (std::size_t i = 1; i < times.size(); ++i) {
        const int64_t gap = times[i] - times[i - 1];
        if (gap <= kRestMinimumNs && afterBreak[i] == 0) intervals.push_back(static_cast<double>(gap));
    }
    if (intervals.empty()) return {};
    const auto middle = intervals.begin() + static_cast<std::ptrdiff_t>(intervals.size() / 2);
    std::nth_element(intervals.begin(), middle, intervals.end());
    const double medianPeriod = *middle;
    double standard = period;
    if (standard == 0) standard = snapPeriod(countPeriod);
    if (standard == 0) standard = standardPeriodOnBeat(times);
    if (standard != 0) return PeriodChoice{standard, kMaxDrift};
    const double own = refinePeriod(times, medianPeriod);  // a rate of its own
    if (!(own > 0)) return {};                             // every report at one time: nothing to measure yet
    return PeriodChoice{own, kMaxOwnRateDrift};
}
