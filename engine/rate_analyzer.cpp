#include "engine/rate_analyzer.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <limits>

namespace {

// Ingest.
constexpr int64_t kStaleLimitNs = 2'000'000'000;  // older time points are replaced by now
constexpr float kShortestIntervalUs = 100.0f;     // 10,000 Hz
constexpr float kLongestIntervalUs = 50'000.0f;   // 20 Hz
constexpr std::size_t kIntervalWindow = 4096;

// Current rate and running statistics.
constexpr int64_t kSilenceLimitNs = 250'000'000;
constexpr int64_t kRateWindowNs = 500'000'000;
constexpr std::size_t kFewestTimePoints = 16;
constexpr float kShortestSpanMs = 450.0f;
constexpr int64_t kWarmUpNs = 400'000'000;

// History.
constexpr int64_t kHistoryCadenceNs = 50'000'000;
constexpr std::size_t kHistoryLength = 600;

// Interval analysis.
constexpr int64_t kAnalysisCadenceNs = 200'000'000;
constexpr std::size_t kFewestIntervals = 8;
constexpr float kBandLow = 0.2f;
constexpr float kBandHigh = 10.0f;
constexpr std::array<float, 10> kBinWidthLadderUs = {1, 2, 5, 10, 20, 50, 100, 200, 500, 1000};
constexpr float kWidestBinUs = 2000.0f;
constexpr std::size_t kBinCount = 25;

// addReport trims recentTimes only down to this many entries. With frames running, an update
// every frame keeps the window far below it (about 4000 time points at 8000 Hz), so the
// report path only appends; only a stretch without updates (window minimised) brings the
// trimming into play, and then the window stays at this size.
constexpr std::size_t kRecentTimesTrimFrom = 8192;

constexpr float kLargestFloat = std::numeric_limits<float>::max();

// a - b, saturated to the int64 range. Every time comparison in the engine is against a
// constant far inside that range, so saturation keeps each comparison's outcome while
// arbitrary time points (a replayed trace may hold any int64) cannot overflow.
int64_t diffNs(int64_t a, int64_t b) {
    if (b < 0 && a > std::numeric_limits<int64_t>::max() + b) return std::numeric_limits<int64_t>::max();
    if (b > 0 && a < std::numeric_limits<int64_t>::min() + b) return std::numeric_limits<int64_t>::min();
    return a - b;
}

}  // namespace

int64_t steadyClockNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

RateAnalyzer::RateAnalyzer(ClockFn clockFn)
    : clock(clockFn != nullptr ? clockFn : steadyClockNs),
      currentHz(0.0f),
      maxHz(0.0f),
      minHz(kLargestFloat),
      rateSum(0.0),
      rateCount(0),
      lastHistoryPush(0),
      runStart(0),
      statsValid(false),
      lastTime(0),
      hasLastTime(false),
      lastAnalysis(0),
      medianIntervalUs(0.0f),
      baseRateHz(0.0f),
      jitterUs(0.0f),
      quality(0.0f),
      binWidthUs(0.0f),
      abnormalCount(0),
      abnormalRatio(0.0f) {
    const int64_t now = clock();
    lastHistoryPush = now;
    runStart = now;
    lastAnalysis = now;
    // Reserved once so that the per-frame work reuses these arrays without allocating.
    workIntervals.reserve(kIntervalWindow);
    history.reserve(kHistoryLength + 1);
    histogram.reserve(kBinCount);
}

void RateAnalyzer::addReport(int64_t t) {
    const int64_t now = clock();
    if (t > now || diffNs(now, t) > kStaleLimitNs) {
        t = now;
    }

    std::lock_guard<std::mutex> lock(mutex);
    if (hasLastTime) {
        if (t < lastTime) {
            t = lastTime;
        }
        const float x = static_cast<float>(diffNs(t, lastTime)) / 1000.0f;
        if (x >= kShortestIntervalUs && x <= kLongestIntervalUs) {
            intervals.push_back(x);
            if (intervals.size() > kIntervalWindow) {
                intervals.pop_front();
            }
        }
    }
    lastTime = t;
    hasLastTime = true;
    recentTimes.push_back(t);

    // Bound recentTimes while no update prunes it (no frames while the window is minimised):
    // drop front entries more than 500 ms older than t. The next update would drop each of
    // them anyway, so no figure changes:
    //  - t is at most this call's clock reading: step 2 above caps it at now, and when it is
    //    raised to lastTime instead, lastTime was capped at an earlier reading of the same
    //    non-decreasing clock.
    //  - The next update reads the clock after taking the mutex, so after this call released
    //    it, hence after this call read the clock: its now' >= now >= t.
    //  - If reports are flowing then, it removes every front entry e with now' - e > 500 ms;
    //    an entry with t - e > 500 ms has now' - e >= t - e > 500 ms. If they are not flowing,
    //    it empties recentTimes. Nothing else reads the time points.
    // Trimming only down to the bound keeps the work per call constant in the steady state
    // (one append, one removal), and each entry is removed at most once.
    while (recentTimes.size() > kRecentTimesTrimFrom && diffNs(t, recentTimes.front()) > kRateWindowNs) {
        recentTimes.pop_front();
    }
}

void RateAnalyzer::reset() {
    std::lock_guard<std::mutex> lock(mutex);
    recentTimes.clear();
    currentHz = 0.0f;
    maxHz = 0.0f;
    minHz = kLargestFloat;
    rateSum = 0.0;
    rateCount = 0;
    history.clear();
    const int64_t now = clock();
    lastHistoryPush = now;
    runStart = now;
    statsValid = false;
    intervals.clear();
    hasLastTime = false;
    lastAnalysis = now;
    workIntervals.clear();
    medianIntervalUs = 0.0f;
    baseRateHz = 0.0f;
    jitterUs = 0.0f;
    quality = 0.0f;
    binWidthUs = 0.0f;
    abnormalCount = 0;
    abnormalRatio = 0.0f;
    histogram.clear();
}

void RateAnalyzer::update() {
    std::unique_lock<std::mutex> lock(mutex);
    const int64_t now = clock();

    // Current rate, and one rate sample per frame after the warm-up.
    const bool flowing = hasLastTime && diffNs(now, lastTime) <= kSilenceLimitNs;
    if (flowing) {
        // The window is measured back from now; a time point exactly 500 ms old stays.
        while (!recentTimes.empty() && diffNs(now, recentTimes.front()) > kRateWindowNs) {
            recentTimes.pop_front();
        }
        const std::size_t n = recentTimes.size();
        if (n >= kFewestTimePoints) {
            const float span = static_cast<float>(diffNs(recentTimes.back(), recentTimes.front())) / 1e9f;
            if (!(1000.0f * span < kShortestSpanMs)) {
                const float rate = static_cast<float>(n - 1) / span;
                currentHz = rate;
                if (diffNs(now, runStart) >= kWarmUpNs) {
                    statsValid = true;
                    if (rate > maxHz) maxHz = rate;
                    if (rate < minHz) minHz = rate;
                    rateSum += static_cast<double>(rate);
                    rateCount += 1;
                }
            }
        }
    } else {
        recentTimes.clear();
        currentHz = 0.0f;
    }

    // History: the first frame at least 50 ms after the previous sample takes the next one.
    if (diffNs(now, lastHistoryPush) >= kHistoryCadenceNs) {
        history.push_back(currentHz);
        if (history.size() > kHistoryLength) {
            history.erase(history.begin());
        }
        lastHistoryPush = now;
    }

    // Analysis at most every 200 ms, on a private copy, outside the lock.
    if (diffNs(now, lastAnalysis) < kAnalysisCadenceNs) {
        return;
    }
    lastAnalysis = now;
    workIntervals.assign(intervals.begin(), intervals.end());
    lock.unlock();
    analyzeIntervals();
}

void RateAnalyzer::analyzeIntervals() {
    const std::size_t n = workIntervals.size();
    if (n < kFewestIntervals) {
        // binWidthUs stays as it is: it is still 0, as the window holds fewer than 8
        // intervals only between a reset and the eighth accepted interval.
        std::lock_guard<std::mutex> lock(mutex);
        medianIntervalUs = 0.0f;
        baseRateHz = 0.0f;
        jitterUs = 0.0f;
        quality = 0.0f;
        abnormalCount = 0;
        abnormalRatio = 0.0f;
        histogram.clear();
        return;
    }

    // Median: the element of index n / 2 in ascending order (the upper middle one for an
    // even n), selected in place.
    const auto middle = workIntervals.begin() + static_cast<std::ptrdiff_t>(n / 2);
    std::nth_element(workIntervals.begin(), middle, workIntervals.end());
    const float m = *middle;

    const float b = m / 10.0f;
    float w = kWidestBinUs;
    for (const float step : kBinWidthLadderUs) {
        if (step >= b) {
            w = step;
            break;
        }
    }

    // One pass in the order the selection left: band filter, Welford's running variance in
    // double, abnormal count and histogram.
    const float bandLow = kBandLow * m;
    const float bandHigh = kBandHigh * m;
    const float abnormalAbove = kAbnormalIntervalFactor * m;
    int k = 0;
    double mean = 0.0;
    double m2 = 0.0;
    int32_t abnormal = 0;
    std::array<int32_t, kBinCount> bins{};
    for (const float g : workIntervals) {
        if (g < bandLow || g > bandHigh) {
            continue;
        }
        k += 1;
        const double gd = static_cast<double>(g);
        const double d = gd - mean;
        mean += d / static_cast<double>(k);
        m2 += (gd - mean) * d;
        if (g > abnormalAbove) {
            abnormal += 1;
        }
        const int j = static_cast<int>(g / w);
        if (j >= 0 && j < static_cast<int>(kBinCount)) {
            bins[static_cast<std::size_t>(j)] += 1;
        }
    }

    const float jitter = k > 0 ? static_cast<float>(std::sqrt(m2 / static_cast<double>(k))) : 0.0f;
    float q = 0.0f;
    if (m > 0.0f) {
        const float raw = 1.0f - jitter / m;
        q = raw < 0.0f ? 0.0f : std::min(raw, 1.0f);
    }

    std::lock_guard<std::mutex> lock(mutex);
    medianIntervalUs = m;
    baseRateHz = m > 0.0f ? 1'000'000.0f / m : 0.0f;
    jitterUs = jitter;
    quality = q;
    binWidthUs = w;
    histogram.assign(bins.begin(), bins.end());
    abnormalCount = abnormal;
    abnormalRatio = k > 0 ? static_cast<float>(abnormal) / static_cast<float>(k) : 0.0f;
}

RateSnapshot RateAnalyzer::snapshot() {
    std::lock_guard<std::mutex> lock(mutex);
    RateSnapshot s;
    s.currentHz = currentHz;
    s.statsValid = statsValid;
    if (statsValid) {
        s.maxHz = maxHz;
        s.minHz = minHz;
    }
    if (rateCount > 0) {
        s.averageHz = static_cast<float>(rateSum / static_cast<double>(rateCount));
    }
    s.history = history;
    s.histogram = histogram;
    s.binWidthUs = binWidthUs;
    s.medianIntervalUs = medianIntervalUs;
    s.baseRateHz = baseRateHz;
    s.jitterUs = jitterUs;
    s.quality = quality;
    s.abnormalCount = abnormalCount;
    s.abnormalRatio = abnormalRatio;
    return s;
}

std::size_t RateAnalyzer::recentTimeCount() {
    std::lock_guard<std::mutex> lock(mutex);
    return recentTimes.size();
}

std::size_t RateAnalyzer::intervalCount() {
    std::lock_guard<std::mutex> lock(mutex);
    return intervals.size();
}
