#include "session/beat_envelope.h"

#include <algorithm>
#include <cmath>

namespace {

// Blocks of at least this many phases are binned rather than sorted, into this many bins.
constexpr std::size_t kSortedPhases = 64;
constexpr std::size_t kPhaseBins = 128;

}  // namespace

// With the phases sorted, phase j costs sum - n theta_j + j P (the j phases before it wrap to the
// beat before).
double envelopePhase(std::vector<double>& phases, double period, double& meanLateness) {
    const double n = static_cast<double>(phases.size());
    double sum = 0;
    for (const double p : phases) sum += p;
    double best = 0;
    double bestCost = 0;
    if (phases.size() < kSortedPhases) {
        std::sort(phases.begin(), phases.end());
        for (std::size_t j = 0; j < phases.size(); ++j) {
            const double cost = static_cast<double>(j) * period - n * phases[j];
            if (j == 0 || cost < bestCost) {
                bestCost = cost;
                best = phases[j];
            }
        }
    } else {
        // Without a sort: the earliest phase in each of kPhaseBins bins stands for its bin (the
        // others lie within P / kPhaseBins after it).
        uint32_t counts[kPhaseBins] = {};
        double earliest[kPhaseBins];
        std::fill(earliest, earliest + kPhaseBins, period);
        const double scale = kPhaseBins / period;
        for (const double p : phases) {
            const std::size_t bin = std::min(kPhaseBins - 1, static_cast<std::size_t>(p * scale));
            ++counts[bin];
            earliest[bin] = std::min(earliest[bin], p);
        }
        double before = 0;
        bool first = true;
        for (std::size_t bin = 0; bin < kPhaseBins; ++bin) {
            if (counts[bin] == 0) continue;
            const double cost = before * period - n * earliest[bin];
            if (first || cost < bestCost) {
                bestCost = cost;
                best = earliest[bin];
                first = false;
            }
            before += counts[bin];
        }
    }
    meanLateness = (sum + bestCost) / n;
    return best;
}

double wrapPhase(double value, double period) {
    const double r = std::fmod(value, period);
    return r < 0 ? r + period : r;
}

bool blockOnBeat(double meanLateness, double period, double density, double denseShare) {
    return meanLateness <= kSharpShare * period && density >= denseShare && density <= kDenseLimit;
}
