#include "session/beat_verdict.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>

namespace {

constexpr double kStandardRatesHz[] = {125, 250, 500, 1000, 2000, 4000, 8000};
// The count-based period snaps to a standard rate this close (a few missed reports lengthen it).
constexpr double kSnapTolerance = 0.06;
constexpr int64_t kIdleMinimumNs = 50'000'000;
constexpr double kIdlePeriods = 8;
// P is estimated once the warm-up holds this much moving time and this many intervals; when the
// count's period does not snap to a standard rate by then (a PC that held reports back near the
// warm-up's start or end moves it by up to the hold over the warm-up), the warm-up goes on to
// kWarmupLongNs, over which such a hold weighs a quarter as much, before the other estimates.
constexpr double kWarmupMovingNs = 500e6;
constexpr double kWarmupLongNs = 2000e6;
constexpr int64_t kWarmupMinIntervals = 256;
// The fewest intervals finish() estimates P from, when the session ended before the warm-up did.
constexpr int64_t kFinishMinIntervals = 8;
// A report's latest beat tolerates a model this much of P too late.
constexpr double kMarginShare = 0.25;
constexpr double kLateShare = 0.5;
// The phase tracker's blocks: at least 20 ms and 32 reports, at most 512 reports.
constexpr int64_t kBlockNs = 20'000'000;
constexpr std::size_t kBlockMinReports = 32;
constexpr std::size_t kBlockMaxReports = 512;
// A report this soon after the one before is part of a burst: it says nothing about the beat.
constexpr double kBurstShare = 0.25;
// A block is on the beat when its reports, placed at the phase of least total lateness, are late by
// at most this share of P on average (a stream that is behind spreads evenly: about half of P) and
// it holds at least this share of its beats' reports (a PC behind hands over fewer).
constexpr double kSharpShare = 0.4;
constexpr double kDenseShare = 0.93;  // of the share of beats the mouse sends on (1 - its missed share)
constexpr double kWarmupDenseShare = 0.85;
// A warm-up whose moving reports mostly carry one count is a hand too slow for every beat: its beat
// is the coarsest standard grid that this share of its reports lie within this share of a period of.
constexpr double kGridShare = 0.25;
constexpr double kGridOnShare = 0.8;
constexpr double kGridGain = 0.35;
constexpr double kDenseLimit = 1.25;
// The beat moves by at most this share of P between blocks; a block further away is set aside,
// unless this many in a row agree (the beat did move: a mouse that re-synchronised).
constexpr double kConsistentShare = 0.125;
constexpr int64_t kReacquireBlocks = 5;
// A block counts as the stream being on its beat (for the end of a stretch) only this close to it,
// and only when the reports since the stream was last on its beat hold this share of the beats
// they span, or lack at most kBacklogBeats: a stream that fell behind and stays behind lines up
// with the beat by chance (a lag of a whole number of periods looks like beats left out followed
// by prompt reports; under Wine at 8000 Hz delivery fell 35 ms behind and stayed so to the end).
constexpr double kOnBeatShare = 0.0625;
constexpr double kBackOnBeatShare = 0.95;  // of the share of beats the mouse sends on
constexpr int64_t kBacklogBeats = 32;
// The phase-locked loop's gains (phase and frequency): settles within about ten blocks.
constexpr double kPhaseGain = 0.5;
constexpr double kFrequencyGain = 0.1;
// A session's last reports after its last stretch on the beat are placed when they hold this share
// of the beats they span (a few left out); fewer: the PC was still behind when it ended.
constexpr double kCaughtUpShare = 0.97;  // of the share of beats the mouse sends on
// At the end of a moving stretch: a beat left out costs as much as this many mean latenesses (a
// mouse leaves out about one beat in e^4 = 55 at most), and a last run is moved back by at most
// this many beats.
constexpr double kMissedCost = 4;
constexpr int64_t kMaxShiftBeats = 3;
// A gap of more beats than this (and a quarter of a rest) may hide a rest behind a backlog.
constexpr int64_t kLongGapBeats = 8;
// How fast the stream's mean lateness follows the blocks on the beat.
constexpr double kLatenessGain = 0.2;
// The last reports of a session after its last block on the beat, over at most this time, are
// placed whatever they hold.
constexpr int64_t kShortTailNs = 2 * kBlockNs;
// The rate is re-checked over this much moving time; this many checks in a row on another standard
// rate take P afresh.
constexpr int64_t kRateCheckNs = 1'000'000'000;
constexpr int kRateMismatches = 2;
// How often the beats old enough are settled.
constexpr int64_t kSettleStepNs = 250'000;
// The period follows the drift at most this far from the standard rate's, or from the first
// estimate of a rate of its own.
constexpr double kMaxDrift = 0.02;
constexpr double kMaxOwnRateDrift = 0.08;

// Blocks of at least this many phases are binned rather than sorted, into this many bins.
constexpr std::size_t kSortedPhases = 64;
constexpr std::size_t kPhaseBins = 128;

// The phase of least total lateness for phases in [0, P): placing every report on the latest beat
// at or before it, the beat's phase that makes their lateness smallest is one of the phases; with
// them sorted, phase j gives sum - n theta_j + j P. Sorts a small `phases`. Writes the mean lateness.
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

// static_cast<int64_t>(std::floor(x)) for x within int64_t's range, without the library call the
// per-report path would otherwise make (the conversion truncates towards zero).
int64_t floorToInt(double x) {
    const int64_t truncated = static_cast<int64_t>(x);
    return static_cast<double>(truncated) > x ? truncated - 1 : truncated;
}

double snapPeriod(double periodNs) {
    for (const double rate : kStandardRatesHz) {
        const double nominal = 1e9 / rate;
        if (std::fabs(periodNs / nominal - 1) <= kSnapTolerance) return nominal;
    }
    return 0;
}

double wrap(double value, double period) {
    const double r = std::fmod(value, period);
    return r < 0 ? r + period : r;
}

// Whether a block of reports (their phases against period P, and how many reports over how many
// beats) is on a beat of that period: its reports, at the phase of least total lateness, are late
// by little on average (a stream behind, or a wrong P, spreads them evenly), and it holds about one
// report a beat (a PC behind hands over fewer; half the true period holds half as many).
bool blockOnBeat(double meanLateness, double period, double density, double denseShare) {
    return meanLateness <= kSharpShare * period && density >= denseShare && density <= kDenseLimit;
}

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
                phases.push_back(wrap(static_cast<double>(times[i] - times[0]), period));
            }
            // The first pass in short blocks: a period some per cent off moves the beat by less than
            // half a period between them.
            if ((pass > 0 && times[i] - times[start] < kBlockNs) || phases.size() < kBlockMinReports) continue;
            double meanLateness = 0;
            const double phase = envelopePhase(phases, period, meanLateness);
            if (n == 0) {
                unwrapped = phase;
            } else {
                unwrapped += wrap(phase - previous + period / 2, period) - period / 2;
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
            phases.push_back(wrap(static_cast<double>(times[i] - times[start]), period));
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

// The share of the warm-up's reports that lie within kGridShare of a period after their block's
// beat of `period` (0 when no block has enough reports).
double shareOnGrid(const std::vector<int64_t>& times, double period, std::vector<double>& phases) {
    std::size_t reports = 0;
    std::size_t near = 0;
    forEachBlock(times, period, phases, [&](std::vector<double>& block, std::size_t, std::size_t) {
        double meanLateness = 0;
        const double beat = envelopePhase(block, period, meanLateness);
        for (const double phase : block) {
            if (wrap(phase - beat, period) <= kGridShare * period) ++near;
        }
        reports += block.size();
    });
    return reports >= kBlockMinReports ? static_cast<double>(near) / static_cast<double>(reports) : 0.0;
}

// The coarsest standard beat, no longer than the count's period, that the warm-up's reports lie on,
// else 0. A hand too slow for every beat leaves beats empty at random, so the count's period is
// longer than the mouse's, and a beat twice the mouse's holds only about half its reports: the
// mouse's beat holds nearly all of them (kGridOnShare) and clearly more (kGridGain) than the beat
// twice as long. A PC's lateness spreads reports over the beat instead: a finer beat then holds a few
// more of them (a report late by half a period is on time for half the period), never so many more.
double slowHandPeriod(const std::vector<int64_t>& times, double countPeriod) {
    std::vector<double> phases;
    double coarser = 0;                           // the share on the beat twice as long
    for (const double rate : kStandardRatesHz) {  // from the coarsest
        const double period = 1e9 / rate;
        const double share = shareOnGrid(times, period, phases);
        if (period <= countPeriod * (1 + kSnapTolerance) && share >= kGridOnShare && share - coarser >= kGridGain) {
            return period;
        }
        coarser = share;
    }
    return 0;
}

// A report's motion in counts, |dx| + |dy| capped (0 when unknown or none).
int32_t motionCounts(ReportMotion motion) {
    if (!motion.known) return 0;
    const int64_t counts = std::llabs(static_cast<int64_t>(motion.dx)) + std::llabs(static_cast<int64_t>(motion.dy));
    return static_cast<int32_t>(std::min<int64_t>(counts, std::numeric_limits<int32_t>::max()));
}

// The report moved, by at most one count for each beat it covers: a hand this slow leaves the
// mouse beats with nothing to send.
bool slowOver(int32_t motion, int64_t beats) {
    return motion > 0 && motion <= beats;
}

}  // namespace

BeatVerdict::BeatVerdict() {
    warmup.reserve(kWarmupReports);
    warmupMotion.reserve(kWarmupReports);
    warmupAfterBreak.reserve(kWarmupReports);
}

void BeatVerdict::reset() {
    std::function<void(const VerdictEvent&)> keep = std::move(listener);
    *this = BeatVerdict();
    listener = std::move(keep);
}

void BeatVerdict::setListener(std::function<void(const VerdictEvent&)> l) {
    listener = std::move(l);
}

void BeatVerdict::emit(const VerdictEvent& event, const std::function<void(const VerdictEvent&)>& to) const {
    if (!to) return;
    VerdictEvent onClock = event;  // back on the caller's clock (unsigned: defined however it wraps)
    onClock.timeNs = static_cast<int64_t>(static_cast<uint64_t>(origin) + static_cast<uint64_t>(event.timeNs));
    to(onClock);
}

double BeatVerdict::beatTime(int64_t beat) const {
    return anchorOffset + static_cast<double>(beat - anchorBeat) * periodNs;
}

// From the first report to `arrivalNs`, without the rests and the throttled time before it.
double BeatVerdict::movingSecondsTo(int64_t arrivalNs) const {
    return static_cast<double>(arrivalNs - idleNs - leadNs - breakNs) / 1e9;
}

void BeatVerdict::addReport(int64_t timeNs, ReportMotion motion, bool throttled) {
    const int32_t moved = motionCounts(motion);
    // Time counts from the first report, up to kLongestSpanNs after it: every difference and sum of
    // time points below then fits, whatever the clock's origin (the verdict does not depend on it).
    if (!hasReport) origin = timeNs;
    const uint64_t sinceOrigin =
        timeNs <= origin ? 0 : static_cast<uint64_t>(timeNs) - static_cast<uint64_t>(origin);  // exact
    int64_t t = static_cast<int64_t>(std::min(sinceOrigin, kLongestSpanNs));
    if (hasReport && t < lastArrival) t = lastArrival;  // arrives with the one before
    const int64_t sincePrevious = hasReport ? t - lastArrival : 0;
    // An interval from a throttled report is no moving time: Windows made it.
    const bool moving = sincePrevious <= kIdleMinimumNs && !lastThrottled;
    hasReport = true;
    lastArrival = t;
    ++counts.reports;

    if (throttled || lastThrottled) {
        throttledNs += sincePrevious;
        counts.throttledSeconds = static_cast<double>(throttledNs) / 1e9;
    }
    if (throttled) {
        // Nothing else: not placed, nothing settled (as in a rest, the stretch before it is closed
        // by the next report placed, or by the session's end).
        ++counts.throttledReports;
        inBreak = hasUnthrottled;
        lastThrottled = true;
        return;
    }
    const bool afterBreak = inBreak;
    if (lastThrottled && !hasUnthrottled) leadNs = t;  // the session started throttled
    inBreak = false;
    lastThrottled = false;
    hasUnthrottled = true;
    lastUnthrottled = t;

    if (!locked) {
        if (!warmup.empty() && moving) {
            warmupMovingNs += static_cast<double>(sincePrevious);
            ++warmupIntervals;
        }
        warmup.push_back(t);
        warmupMotion.push_back(moved);
        warmupAfterBreak.push_back(afterBreak ? 1 : 0);
        if ((warmupMovingNs >= kWarmupMovingNs && warmupIntervals >= kWarmupMinIntervals) ||
            warmup.size() >= kWarmupReports) {
            lock(warmupMovingNs >= kWarmupLongNs || warmup.size() >= kWarmupReports);
        }
        if (!locked && warmup.size() >= kWarmupReports) {
            // No beat in a full warm-up (every report at one time): those cannot be placed.
            counts.unresolvedReports += static_cast<int64_t>(warmup.size());
            warmup.clear();
            warmupMotion.clear();
            warmupAfterBreak.clear();
            warmupMovingNs = 0;
            warmupIntervals = 0;
            slowHandLooked = false;
        }
        return;
    }
    place(t, static_cast<double>(sincePrevious), moved, afterBreak);
    if (t >= nextSettleNs) {  // a few times a millisecond is often enough
        settleDue(t);
        nextSettleNs = t + kSettleStepNs;
    }
    // The rate, re-checked over each second of moving time: when it snaps to another standard rate
    // twice in a row (the PC was far behind while P was first taken, or the mouse changed its
    // rate), P is taken afresh. A slow hand's count is lower than the mouse's rate: a lower one
    // over a second of mostly one-count reports is no other rate.
    if (moving) {
        checkMovingNs += sincePrevious;
        ++checkIntervals;
    }
    checkMoving += moved > 0 ? 1 : 0;
    checkOneCount += moved == 1 ? 1 : 0;
    if (checkMovingNs >= kRateCheckNs) {
        const double snapped = snapPeriod(static_cast<double>(checkMovingNs) / static_cast<double>(checkIntervals));
        const bool slowHand = checkMoving >= static_cast<int64_t>(kBlockMinReports) && checkOneCount * 2 > checkMoving;
        const bool other = snapped != 0 && std::fabs(snapped / nominalPeriodNs - 1) > kSnapTolerance &&
                           !(slowHand && snapped > nominalPeriodNs);
        rateMismatches = other ? rateMismatches + 1 : 0;
        checkMovingNs = 0;
        checkIntervals = 0;
        checkMoving = 0;
        checkOneCount = 0;
        if (rateMismatches >= kRateMismatches) relock();
    }
}

void BeatVerdict::lock(bool last) {
    if (warmupIntervals == 0) return;
    const double countPeriod = warmupMovingNs / static_cast<double>(warmupIntervals);
    // A slow hand's count is no rate: the beat its reports lie on is. Looked for when the warm-up
    // first could end and at its last: each look reads the whole warm-up, and lock() is called for
    // every report in between.
    double period = 0;
    if (!slowHandLooked || last) {
        slowHandLooked = true;
        if (slowWarmup()) period = slowHandPeriod(warmup, countPeriod);
    }
    if (period == 0 && !last && snapPeriod(countPeriod) == 0) return;  // a longer warm-up first (O(1) per report)
    // P: the count of reports over the moving time, snapped to a standard rate. When it does not
    // snap (the PC was behind when the warm-up ended, or held reports back), the standard rate whose
    // beat most of the warm-up's blocks are on; else the median interval (a mouse of a rate of its
    // own: left-out reports would lengthen the count's period).
    std::vector<double> intervals;
    intervals.reserve(warmup.size());
    for (std::size_t i = 1; i < warmup.size(); ++i) {
        const int64_t gap = warmup[i] - warmup[i - 1];
        if (gap <= kIdleMinimumNs && warmupAfterBreak[i] == 0) intervals.push_back(static_cast<double>(gap));
    }
    if (intervals.empty()) return;
    const auto middle = intervals.begin() + static_cast<std::ptrdiff_t>(intervals.size() / 2);
    std::nth_element(intervals.begin(), middle, intervals.end());
    const double medianPeriod = *middle;
    if (period == 0) period = snapPeriod(countPeriod);
    if (period == 0) period = standardPeriodOnBeat(warmup);
    maxDrift = kMaxDrift;
    if (period == 0) {
        period = refinePeriod(warmup, medianPeriod);  // a rate of its own
        maxDrift = kMaxOwnRateDrift;
    }
    if (!(period > 0)) return;  // every report at one time: nothing to measure yet

    periodNs = nominalPeriodNs = period;
    counts.periodUs = period / 1000;
    idleBeats =
        static_cast<int64_t>(std::floor(std::max(static_cast<double>(kIdleMinimumNs), kIdlePeriods * period) / period));

    // The first phase: the least total lateness of the first block's worth of reports.
    const int64_t first = warmup.front();
    std::vector<double> phases;
    for (std::size_t i = 0; i < warmup.size(); ++i) {
        if (phases.size() >= kBlockMinReports && warmup[i] - first >= kBlockNs) break;
        if (i > 0 && static_cast<double>(warmup[i] - warmup[i - 1]) < kBurstShare * period) continue;
        phases.push_back(wrap(static_cast<double>(warmup[i] - first), period));
    }
    double meanLateness = 0;
    const double phase = envelopePhase(phases, period, meanLateness);
    anchorBase = first;
    anchorOffset = phase > 0 ? phase - period : 0.0;  // the beat at or before the first report
    anchorBeat = 0;
    locked = true;
    checkMovingNs = 0;
    checkIntervals = 0;
    checkMoving = 0;
    checkOneCount = 0;
    rateMismatches = 0;

    std::vector<int64_t> buffered;
    buffered.swap(warmup);
    std::vector<int32_t> bufferedMotion;
    bufferedMotion.swap(warmupMotion);
    std::vector<uint8_t> bufferedBreaks;
    bufferedBreaks.swap(warmupAfterBreak);
    for (std::size_t i = 0; i < buffered.size(); ++i) {
        place(buffered[i], i == 0 ? 1e18 : static_cast<double>(buffered[i] - buffered[i - 1]), bufferedMotion[i],
              bufferedBreaks[i] != 0);
        settleDue(buffered[i]);
    }
}

void BeatVerdict::place(int64_t t, double sinceLastNs, int32_t motion, bool afterBreak) {
    if (pending.full()) dropOldest();
    const double sinceAnchor = static_cast<double>(t - anchorBase) - anchorOffset;
    const int64_t latest = anchorBeat + floorToInt((sinceAnchor + kMarginShare * periodNs) / periodNs);
    const double offset = sinceAnchor - static_cast<double>(latest - anchorBeat) * periodNs;
    if (afterBreak) {
        // The stretch before the break ends as at a rest; a block of the phase tracker across
        // the break says nothing about the beat.
        if (!runs.empty()) closeStretch();
        blockPhases.clear();
        blockReports = 0;
        blockOneCount = 0;
    } else if (!runs.empty() && latest > runs.back().end + idleBeats) {
        closeStretch();  // the hand rested
    } else if (!runs.empty() && latest > runs.back().end + std::max(idleBeats / 4, kLongGapBeats)) {
        // A long gap, but short of a rest: when the reports before it were a backlog the PC was
        // still handing over, back on their beats they leave a rest after them.
        const Tail t = tail();
        if (!caughtUp(t)) {
            int64_t reports = 0;
            for (std::size_t r = t.firstRun; r < runs.size(); ++r) reports += runs.at(r).count;
            const Run& first = runs.at(t.firstRun);
            if (latest > first.end - first.count + reports + idleBeats) closeStretch();
        }
    }
    const uint32_t excusedBefore = excusedPushed;
    // The beats it covers within its stretch: after a rest or a break it starts one, and the gap
    // before it is no slow hand's.
    const int64_t sinceLast = hasLatest ? latest - lastLatest : 0;
    const int64_t covered = afterBreak || sinceLast > idleBeats ? 1 : std::max<int64_t>(1, sinceLast);
    if (slowOver(motion, covered)) excusedPushed += static_cast<uint32_t>(covered - 1);
    lastLatest = latest;
    hasLatest = true;
    pending.push_back(Pending{t, latest, offset, motion, excusedBefore, afterBreak});

    // The backward pass: a run that reaches back onto the one before pushes it back; runs that
    // meet make one.
    // Its own run {latest, 1} joins the last one at once when they meet (no push and pop per report).
    if (afterBreak || runs.empty() || latest > runs.back().end + 1) {
        runs.push_back(Run{latest, 1, afterBreak});
    } else {
        Run& last = runs.back();
        last.count += 1;
        last.end = latest;
    }
    while (runs.size() >= 2) {
        Run& last = runs.back();
        Run& before = runs.at(runs.size() - 2);
        if (last.afterBreak) {
            // Nothing pushes back across a break: the run starts after the beat before it.
            if (last.end - last.count + 1 <= before.end) last.end = before.end + last.count;
            break;
        }
        if (last.end - last.count + 1 > before.end + 1) break;  // adjacent runs make one
        before.count += last.count;
        before.end = last.end;
        runs.pop_back();
    }
    if (runs.size() == 1 && hasSettled) {
        Run& only = runs.front();
        if (only.end - only.count + 1 <= settledBeat) only.end = settledBeat + only.count;  // never before the settled
    }
    trackPhase(t, offset, sinceLastNs, motion == 1);
}

// The end of a moving stretch (a rest, or the session's end): no later report can push its last
// reports back onto their beats, so two cases the backward pass settles by itself elsewhere are
// settled here. A last run the PC handed over in one burst, or of a few reports after a short gap
// when the stream's usual lateness makes that likelier than beats left out (a beat left out costs
// kMissedCost, each period of lateness P / the mean lateness), is the PC's lateness. And the reports since the last
// block on the beat, when they hold fewer reports than beats, are a backlog the PC was still
// handing over: consecutive beats from the first of them on.
void BeatVerdict::closeStretch() {
    shiftLastRun();
    packTail();
}

void BeatVerdict::shiftLastRun() {
    if (runs.empty() || !(runs.size() >= 2 || hasSettled) || runs.back().afterBreak) return;
    Run& last = runs.back();
    const int64_t before = runs.size() >= 2 ? runs.at(runs.size() - 2).end : settledBeat;
    const int64_t gap = last.end - last.count - before;  // beats left out before the last run
    if (gap < 1 || gap > idleBeats) return;
    // Handed over in one burst: the PC held them back, and nothing tells when the last was sent.
    const int64_t span =
        pending.back().arrivalNs - pending.at(pending.size() - static_cast<std::size_t>(last.count)).arrivalNs;
    const bool burst =
        last.count >= 2 && static_cast<double>(span) < kBurstShare * periodNs * static_cast<double>(last.count);
    const double cost =
        meanLatenessNs > 0 ? static_cast<double>(last.count * gap) * periodNs / meanLatenessNs : kMissedCost;
    if (!burst && !(gap <= kMaxShiftBeats && cost < kMissedCost)) return;
    last.end -= gap;
    if (runs.size() >= 2) {
        Run& previous = runs.at(runs.size() - 2);
        previous.count += last.count;
        previous.end = last.end;
        runs.pop_back();
    }
}

BeatVerdict::Tail BeatVerdict::tail() const {
    Tail t{pending.size(), runs.size(), 0};
    if (runs.empty()) return t;
    // The last moving stretch: its runs back to the last rest.
    std::size_t stretchRun = runs.size() - 1;
    std::size_t stretchReport = pending.size() - static_cast<std::size_t>(runs.back().count);
    while (stretchRun > 0) {
        const Run& run = runs.at(stretchRun);
        const Run& previous = runs.at(stretchRun - 1);
        if (run.afterBreak || run.end - run.count + 1 - previous.end > idleBeats) break;
        --stretchRun;
        stretchReport -= static_cast<std::size_t>(previous.count);
    }
    std::size_t first = pending.size();
    while (first > stretchReport && pending.at(first - 1).arrivalNs > lastOnBeatNs) --first;
    if (first == pending.size()) return t;
    std::size_t run = stretchRun;
    std::size_t runEnd = stretchReport + static_cast<std::size_t>(runs.at(run).count);  // its reports end here
    while (runEnd <= first) runEnd += static_cast<std::size_t>(runs.at(++run).count);
    const Run& holding = runs.at(run);
    const int64_t start = holding.end - holding.count + 1;
    if (first > runEnd - static_cast<std::size_t>(holding.count)) {
        t.before = holding.end - static_cast<int64_t>(runEnd - first);  // the report before, in the same run
    } else if (run > stretchRun) {
        t.before = runs.at(run - 1).end;
    } else if (run == 0 && hasSettled && !holding.afterBreak && start - settledBeat <= idleBeats) {
        t.before = settledBeat;
    } else {
        t.before = start - 1;  // the stretch's first report
    }
    t.firstReport = first;
    t.firstRun = run;
    return t;
}

double BeatVerdict::sentShare() const {
    const double settledReports =
        static_cast<double>(counts.reports - counts.throttledReports - pendingReports() - counts.unresolvedReports);
    const double missed = static_cast<double>(counts.missedReports);
    return settledReports + missed > 0 ? settledReports / (settledReports + missed) : 1.0;
}

bool BeatVerdict::slowWarmup() const {
    std::size_t moving = 0;
    std::size_t oneCount = 0;
    for (const int32_t motion : warmupMotion) {
        moving += motion > 0 ? 1 : 0;
        oneCount += motion == 1 ? 1 : 0;
    }
    return moving >= kBlockMinReports && oneCount * 2 > moving;
}

int64_t BeatVerdict::excusedBeats(const Tail& t) const {
    return static_cast<int64_t>(static_cast<uint32_t>(excusedPushed - pending.at(t.firstReport).excusedBefore));
}

bool BeatVerdict::caughtUp(const Tail& t) const {
    if (t.firstReport == pending.size()) return true;
    const double beats = static_cast<double>(runs.back().end - t.before - excusedBeats(t));
    const double reports = static_cast<double>(pending.size() - t.firstReport);
    return reports >= kCaughtUpShare * sentShare() * beats || beats - reports <= static_cast<double>(kMaxShiftBeats);
}

bool BeatVerdict::backOnBeat() const {
    const Tail t = tail();
    if (t.firstReport == pending.size()) return true;
    const double beats = static_cast<double>(runs.back().end - t.before - excusedBeats(t));
    const double reports = static_cast<double>(pending.size() - t.firstReport);
    return reports >= kBackOnBeatShare * sentShare() * beats || beats - reports <= static_cast<double>(kBacklogBeats);
}

void BeatVerdict::packTail() {
    const Tail t = tail();
    if (caughtUp(t)) return;
    const int64_t start = runs.at(t.firstRun).end - runs.at(t.firstRun).count + 1;
    Run packed{start - 1, 0, runs.at(t.firstRun).afterBreak};  // from the first of them on: each report only moves back
    while (runs.size() > t.firstRun) {
        packed.count += runs.back().count;
        runs.pop_back();
    }
    packed.end += packed.count;
    runs.push_back(packed);
}

// Everything pending settles as it stands, and the next reports make a new warm-up.
void BeatVerdict::relock() {
    while (!runs.empty()) settleFront(runs.front().count, listener);
    locked = false;
    hasSettled = false;
    warmup.clear();
    warmupMotion.clear();
    warmupAfterBreak.clear();
    warmupMovingNs = 0;
    warmupIntervals = 0;
    slowHandLooked = false;
    blockPhases.clear();
    blockReports = 0;
    blockOneCount = 0;
    rejectedBlocks = 0;
    meanLatenessNs = 0;
    rateMismatches = 0;
}

// A backlog beyond the component's reach: its oldest report cannot be placed. The stream after
// it starts afresh (no gap is measured across it).
void BeatVerdict::dropOldest() {
    pending.pop_front();
    if (--runs.front().count == 0) runs.pop_front();
    ++counts.unresolvedReports;
    hasSettled = false;
}

void BeatVerdict::trackPhase(int64_t t, double offset, double sinceLastNs, bool oneCount) {
    if (blockReports == 0) blockStart = t;
    ++blockReports;
    blockOneCount += oneCount ? 1 : 0;
    if (sinceLastNs >= kBurstShare * periodNs) blockPhases.push_back(offset < 0 ? offset + periodNs : offset);
    if ((t - blockStart >= kBlockNs && blockPhases.size() >= kBlockMinReports) ||
        blockPhases.size() >= kBlockMaxReports) {
        closeBlock(t);
    }
}

void BeatVerdict::closeBlock(int64_t t) {
    const double beats = std::max(1.0, static_cast<double>(t - blockStart) / periodNs);
    const double density = static_cast<double>(blockReports) / beats;
    double meanLateness = 0;
    const double phase = blockPhases.empty() ? 0.0 : envelopePhase(blockPhases, periodNs, meanLateness);
    const double samples = static_cast<double>(blockPhases.size());
    // A slow hand's block holds as few reports as the hand gave the mouse: no share of beats to expect.
    const double denseShare = blockOneCount * 2 > blockReports ? 0.0 : kDenseShare * sentShare();
    const bool onBeat = !blockPhases.empty() && blockOnBeat(meanLateness, periodNs, density, denseShare);
    blockPhases.clear();
    blockReports = 0;
    blockOneCount = 0;
    if (!onBeat) return;  // a stream behind its beat: nothing to learn about the beat

    // The model's anchor moves to the beat at t, and the clock's base to t (small numbers).
    const double sinceAnchor = static_cast<double>(t - anchorBase) - anchorOffset;
    const int64_t beatAtT = anchorBeat + floorToInt(sinceAnchor / periodNs);
    anchorOffset += static_cast<double>(beatAtT - anchorBeat) * periodNs - static_cast<double>(t - anchorBase);
    anchorBeat = beatAtT;
    anchorBase = t;

    // > 0: the beat is later. The earliest of n reports lies about (mean lateness) / n after the beat.
    const double error = (phase >= periodNs / 2 ? phase - periodNs : phase) - meanLateness / samples;
    if (std::fabs(error) > kConsistentShare * periodNs) {
        const bool agrees = rejectedBlocks > 0 && std::fabs(error - rejectedPhase) <= kConsistentShare * periodNs;
        rejectedBlocks = agrees ? rejectedBlocks + 1 : 1;
        rejectedPhase = error;
        if (rejectedBlocks < kReacquireBlocks) return;
        anchorOffset += error;  // the beat moved: follow it at once
        rejectedBlocks = 0;
        lastOnBeatNs = t;
        return;
    }
    rejectedBlocks = 0;
    if (std::fabs(error) <= kOnBeatShare * periodNs && backOnBeat()) lastOnBeatNs = t;
    meanLatenessNs =
        meanLatenessNs == 0 ? meanLateness : meanLatenessNs + kLatenessGain * (meanLateness - meanLatenessNs);
    anchorOffset += kPhaseGain * error;
    periodNs += kFrequencyGain * error / beats;
    periodNs = std::clamp(periodNs, nominalPeriodNs * (1 - maxDrift), nominalPeriodNs * (1 + maxDrift));
    counts.periodUs = periodNs / 1000;
}

void BeatVerdict::settleDue(int64_t now) {
    // Beats older than the settle delay are final: the front run's beats before that time settle,
    // the rest of it stays pending.
    const double due = static_cast<double>(now - anchorBase) - static_cast<double>(kSettleDelayNs);
    while (!runs.empty()) {
        const Run& front = runs.front();
        const double startTime = beatTime(front.end - front.count + 1);
        if (startTime >= due) break;
        const int64_t old = floorToInt((due - startTime) / periodNs) + 1;
        settleFront(std::min(old, front.count), listener);
    }
}

void BeatVerdict::settleFront(int64_t reports, const std::function<void(const VerdictEvent&)>& to) {
    Run& front = runs.front();
    const int64_t start = front.end - front.count + 1;
    const Run run{start + reports - 1, reports};
    front.count -= reports;
    if (front.count == 0) {
        runs.pop_front();
    } else {
        front.afterBreak = false;  // its reports left settle after those settled now
    }
    const bool afterBreak = pending.front().afterBreak;
    if (hasSettled && afterBreak) {
        breakNs += pending.front().arrivalNs - settledArrival;  // neither rest nor missed beats
    } else if (hasSettled) {
        const int64_t gap = start - settledBeat;
        if (gap > idleBeats) {
            // A rest by the beats; its length is the time between the reports around it.
            const int64_t length = pending.front().arrivalNs - settledArrival;
            ++counts.idleGaps;
            idleNs += length;
            counts.idleSeconds = static_cast<double>(idleNs) / 1e9;
            emit(VerdictEvent{VerdictEventKind::Idle, settledArrival, 1, length}, to);
        } else if (gap > 1 && settledSlow && slowOver(pending.front().motion, gap)) {
            counts.motionSkippedBeats += gap - 1;  // the hand gave the mouse nothing to send
        } else if (gap > 1) {
            counts.missedReports += gap - 1;
            const int64_t missedAt = anchorBase + static_cast<int64_t>(std::llround(beatTime(settledBeat + 1)));
            emit(VerdictEvent{VerdictEventKind::Missed, missedAt, gap - 1, 0}, to);
        }
    }
    for (int64_t j = 0; j < run.count; ++j) {
        const Pending& p = pending.front();
        // The beats this report covers: since the settled report before it, within the stretch.
        const int64_t covered = j > 0 || !hasSettled || afterBreak || start - settledBeat > idleBeats
                                    ? 1
                                    : std::max<int64_t>(1, start - settledBeat);
        settledSlow = slowOver(p.motion, covered);
        const double lateness = p.offsetNs + static_cast<double>(p.latestBeat - (start + j)) * periodNs;
        if (lateness > kLateShare * periodNs) {
            ++counts.lateReports;
            emit(VerdictEvent{VerdictEventKind::Late, p.arrivalNs, 1, 0}, to);
        }
        settledArrival = p.arrivalNs;
        pending.pop_front();
    }
    settledBeat = run.end;
    hasSettled = true;
    counts.movingSeconds = movingSecondsTo(settledArrival);
}

BeatVerdictCounts BeatVerdict::finish() const {
    return finishEvents(nullptr);
}

BeatVerdictCounts BeatVerdict::finishEvents(const std::function<void(const VerdictEvent&)>& to) const {
    BeatVerdict copy = *this;
    copy.listener = nullptr;
    return finishInto(copy, to);
}

BeatVerdictCounts BeatVerdict::finishInto(BeatVerdict& copy, const std::function<void(const VerdictEvent&)>& to) const {
    if (!copy.locked && copy.warmupIntervals >= kFinishMinIntervals) copy.lock(true);
    if (!copy.locked) {
        // Too short to know its beat: nothing placed.
        copy.counts.unresolvedReports += static_cast<int64_t>(copy.warmup.size());
        copy.counts.movingSeconds = static_cast<double>(copy.lastArrival - copy.throttledNs) / 1e9;
        return copy.counts;
    }
    // The reports since the last block on the beat: is the open block on it?
    copy.shiftLastRun();

    // Everything up to the last stretch on the beat settles. The reports after it settle too when
    // they hold (nearly) every beat they span: the PC had caught up. Else the session ended while
    // it was still behind (handing over fewer reports than beats), and they cannot be placed.
    const Tail t = copy.tail();
    // A PC behind for a while, or a few beats left out just before the end? A stretch this short does
    // not tell them apart: it is placed.
    const bool shortTail = t.firstReport == copy.pending.size() ||
                           copy.lastUnthrottled - copy.pending.at(t.firstReport).arrivalNs <= kShortTailNs;
    const bool tailPlaced = shortTail || copy.caughtUp(t);
    std::size_t toSettle = tailPlaced ? copy.pending.size() : t.firstReport;
    while (toSettle > 0) {
        const int64_t n = std::min<int64_t>(copy.runs.front().count, static_cast<int64_t>(toSettle));
        copy.settleFront(n, to);
        toSettle -= static_cast<std::size_t>(n);
    }
    copy.counts.unresolvedReports += static_cast<int64_t>(copy.pending.size());
    if (copy.hasReport && copy.hasSettled) copy.counts.movingSeconds = copy.movingSecondsTo(copy.settledArrival);
    return copy.counts;
}
