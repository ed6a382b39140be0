#include "session/session_summary.h"

#include <algorithm>
#include <limits>

namespace {

constexpr uint64_t kMaxU64 = std::numeric_limits<uint64_t>::max();

uint64_t saturatingAdd(uint64_t a, uint64_t b) {
    return a > kMaxU64 - b ? kMaxU64 : a + b;
}

// round(x / b) with halves rounded up, for b > 0, without overflow.
uint64_t roundedQuotient(uint64_t x, uint64_t b) {
    const uint64_t r = x % b;
    return x / b + (r >= b - r ? 1 : 0);
}

// Index of the q-percent element in ascending order of n values: floor(q n / 100), at most n - 1.
std::size_t percentRank(std::size_t n, unsigned q) {
    const std::size_t rank = static_cast<std::size_t>((static_cast<unsigned long long>(n) * q) / 100);
    return std::min(rank, n - 1);
}

double nsToUs(uint64_t ns) {
    return static_cast<double>(ns) / 1000.0;
}

// How far the classification follows the stream for its return to the beat: this many reports
// beyond the periods the stream owes (the intervals' excess over b so far), and never more
// than kMaxFollowReports. A PC that held reports back delivers them in a burst, sometimes held
// up again before it has caught up (seen under Wine: 2.2, 0.4, 6.2, 3.3, 8.5 ms, then eighteen
// reports within 2.4 ms).
constexpr uint64_t kCatchUpReports = 8;
constexpr uint64_t kMaxFollowReports = 256;
// How many reports before a long interval place the beat it is measured from.
constexpr std::size_t kBeatReports = 8;

}  // namespace

void SessionSummary::addReport(int64_t t) {
    if (reports == 0) {
        firstTime = t;
        lastTime = t;
        reports = 1;
        movingWindowReports = 1;
        timelineWindowReports = 1;
        return;
    }
    // A time point earlier than its predecessor counts as arriving with it.
    if (t < lastTime) t = lastTime;
    const uint64_t length = static_cast<uint64_t>(t) - static_cast<uint64_t>(lastTime);
    if (blocks.empty() || blocks.back().size() == kBlockSize) {
        blocks.emplace_back();
        blocks.back().reserve(kBlockSize);
    }
    if (length >= kLongInterval) {
        blocks.back().push_back(kLongInterval);
        longIntervals.push_back(length);
        longIndices.push_back(intervalTotal);
    } else {
        blocks.back().push_back(static_cast<uint32_t>(length));
    }
    if (isIdleGap(length)) {
        ++idleGaps;
        idleNs += length;
    }
    histogram.add(length);
    longestInterval = std::max(longestInterval, length);
    ++intervalTotal;
    lastTime = t;
    ++reports;

    const uint64_t sinceFirst = static_cast<uint64_t>(t) - static_cast<uint64_t>(firstTime);
    slots.addInterval(sinceFirst, length);
    closeTimelineWindows(sinceFirst / kWindowNs);
    closeMovingWindows((sinceFirst - idleNs) / kWindowNs);
}

bool SessionSummary::isIdleGap(uint64_t length) const {
    if (length <= kMinIdleGapNs) return false;
    // P as the stream so far gives it: the median interval before this one.
    const uint64_t period = intervalTotal > 0 ? histogram.select({intervalTotal / 2})[0] : 0;
    return length > std::max(kMinIdleGapNs, period > UINT64_MAX / kIdlePeriods ? UINT64_MAX : period * kIdlePeriods);
}

// The window of moving time of the newest report: the ones before it are closed with their
// counts, those without a report among them as 0.
void SessionSummary::closeMovingWindows(uint64_t index) {
    if (index == movingWindow) {
        if (movingWindowReports < UINT32_MAX) ++movingWindowReports;
        return;
    }
    const auto count = [&](uint64_t reportCount, uint64_t windows) {
        const std::size_t at = static_cast<std::size_t>(std::min<uint64_t>(reportCount, kMaxWindowCount));
        if (at >= windowsWithCount.size()) windowsWithCount.resize(at + 1, 0);
        windowsWithCount[at] += windows;
        closedWindows += windows;
    };
    count(movingWindowReports, 1);
    if (index > movingWindow + 1) count(0, index - movingWindow - 1);
    movingWindow = index;
    movingWindowReports = 1;
}

// The same for the picture, in the session's own time.
void SessionSummary::closeTimelineWindows(uint64_t index) {
    if (index == timelineWindow) {
        if (timelineWindowReports < UINT32_MAX) ++timelineWindowReports;
        return;
    }
    const uint64_t window = static_cast<uint64_t>(kWindowNs);
    slots.addWindows(timelineWindow * window, 1, window, timelineWindowReports);
    slots.addWindows((timelineWindow + 1) * window, index - timelineWindow - 1, window, 0);
    timelineWindow = index;
    timelineWindowReports = 1;
}

void SessionSummary::reset() {
    *this = SessionSummary();
}

void SessionSummary::forEachInterval(
    const std::function<void(std::size_t index, uint64_t endNs, uint64_t lengthNs)>& visit) const {
    std::size_t index = 0;
    std::size_t longIndex = 0;
    uint64_t end = 0;
    for (const std::vector<uint32_t>& block : blocks) {
        for (const uint32_t stored : block) {
            const uint64_t length = stored == kLongInterval ? longIntervals[longIndex++] : stored;
            end = saturatingAdd(end, length);
            visit(index++, end, length);
        }
    }
}

uint64_t SessionSummary::baseIntervalNs() const {
    if (intervalTotal == 0) return 0;
    return histogram.select({intervalTotal / 2})[0];
}

uint64_t SessionSummary::intervalAt(std::size_t index) const {
    const uint32_t stored = blocks[index / kBlockSize][index % kBlockSize];
    if (stored != kLongInterval) return stored;
    const auto at = std::lower_bound(longIndices.begin(), longIndices.end(), index);
    return longIntervals[static_cast<std::size_t>(at - longIndices.begin())];
}

int64_t SessionSummary::beatOffset(std::size_t longInterval, std::size_t runStart, uint64_t b) const {
    // Each report before the long interval since runStart places the beat by its own time plus whole
    // periods; the report right before it places it at itself. The median place, at most 0.5 b
    // from that report: > 0 when the report was late.
    int64_t places[kBeatReports + 1] = {0};
    std::size_t count = 1;
    uint64_t span = 0;
    for (std::size_t q = 1; q <= kBeatReports && longInterval >= runStart + q; ++q) {
        span = saturatingAdd(span, intervalAt(longInterval - q));
        const uint64_t periods = b > kMaxU64 / q ? kMaxU64 : q * b;
        const uint64_t off = std::min<uint64_t>(span > periods ? span - periods : periods - span, b / 2);
        places[count++] = span > periods ? static_cast<int64_t>(off) : -static_cast<int64_t>(off);
    }
    std::sort(places, places + count);
    return places[(count - 1) / 2];
}

SessionSummary::BeatReturn SessionSummary::followToBeat(std::size_t longInterval, int64_t offset, uint64_t b) const {
    // Report j after the one before the long interval lies t_j after the beat. It is back on the beat
    // when it is not followed by a short interval (no burst still under way) and t_j lies within
    // 0.25 b of k b, k >= j. A return with nothing missed (k = j) anywhere within reach wins.
    const uint64_t shortBelow = b / 2 + (b & 1);  // x < 0.5 b
    const std::size_t n = intervalTotal;
    uint64_t t = offset >= 0 ? static_cast<uint64_t>(offset) : 0;
    const uint64_t early =
        offset < 0 ? static_cast<uint64_t>(-offset) : 0;  // at most 0.5 b: less than the long interval
    uint64_t owed = 0;                                    // the intervals' excess over b so far
    BeatReturn found;
    for (uint64_t j = 1; longInterval + j - 1 < n; ++j) {
        if (j > std::min(kMaxFollowReports, 1 + kCatchUpReports + owed / b)) break;
        const std::size_t at = static_cast<std::size_t>(longInterval + j - 1);
        const uint64_t length = intervalAt(at);
        t = saturatingAdd(t, length);
        if (j == 1) t -= early;
        if (length > b) owed = saturatingAdd(owed, length - b);
        if (at + 1 < n && intervalAt(at + 1) < shortBelow) continue;
        const uint64_t r = t % b;
        if (std::min(r, b - r) > b / 4) continue;
        const uint64_t k = roundedQuotient(t, b);
        if (k == j) return BeatReturn{j, k};
        if (k > j && found.reports == 0) found = BeatReturn{j, k};
    }
    return found;
}

void SessionSummary::classify(uint64_t b, const std::function<void(const Fault&)>& verdict) const {
    if (b == 0) return;                                  // no base to measure against
    const uint64_t longAbove = saturatingAdd(b, b / 2);  // g > 1.5 b (every g is at most 2^64 - 1)
    const auto count = [](uint64_t reports) { return static_cast<int64_t>(std::min<uint64_t>(reports, INT64_MAX)); };

    std::size_t i = 0;
    std::size_t runStart = 0;  // the first interval after the last verdict's reports
    while (i < intervalTotal) {
        const uint64_t g = intervalAt(i);
        if (g <= longAbove) {
            ++i;
            continue;
        }
        const BeatReturn back = followToBeat(i, beatOffset(i, runStart, b), b);
        if (back.reports == 0) {
            verdict(Fault{i, g, FaultKind::Missed, count(roundedQuotient(g, b) - 1)});  // g > 1.5 b: at least 1
            ++i;
        } else {
            if (back.reports > 1) verdict(Fault{i, g, FaultKind::Late, count(back.reports - 1)});
            if (back.periods > back.reports)
                verdict(Fault{i, g, FaultKind::Missed, count(back.periods - back.reports)});
            i += static_cast<std::size_t>(back.reports);
        }
        runStart = i;
    }
}

SessionFigures SessionSummary::figures() const {
    SessionFigures f;
    f.reports = reports;
    if (reports < 2) return f;

    const uint64_t spanNs = static_cast<uint64_t>(lastTime) - static_cast<uint64_t>(firstTime);
    f.seconds = static_cast<double>(spanNs) / 1e9;
    f.idleGaps = idleGaps;
    f.idleSeconds = static_cast<double>(idleNs) / 1e9;
    const uint64_t movingNs = spanNs - idleNs;
    if (movingNs > 0)
        f.meanRateHz = static_cast<double>(reports - 1 - idleGaps) / (static_cast<double>(movingNs) / 1e9);

    const std::size_t n = intervalTotal;
    const std::vector<uint64_t> selected = histogram.select({n / 2, percentRank(n, 1), percentRank(n, 99)});
    const uint64_t b = selected[0];
    f.baseIntervalUs = nsToUs(b);
    f.p1IntervalUs = nsToUs(selected[1]);
    f.p99IntervalUs = nsToUs(selected[2]);
    f.longestGapUs = nsToUs(longestInterval);

    // Whole windows of moving time only: the window of the last report ends after it. They are
    // exactly the closed ones; a window without a report (a gap too short to be idle) is 0 Hz.
    if (closedWindows > 0) {
        const uint64_t rank = closedWindows / 100;
        uint64_t below = 0;
        std::size_t count = 0;
        while (below + windowsWithCount[count] <= rank) below += windowsWithCount[count++];
        f.low1PercentHz = static_cast<double>(count) * (1e9 / static_cast<double>(kWindowNs));
    }

    // Each verdict's count fits an int64, their sum need not: it stops at the largest count.
    const auto addCount = [](int64_t& total, int64_t more) {
        total = more > std::numeric_limits<int64_t>::max() - total ? std::numeric_limits<int64_t>::max() : total + more;
    };
    classify(b, [&](const Fault& fault) {
        addCount(fault.kind == FaultKind::Missed ? f.missedReports : f.lateReports, fault.reports);
    });
    return f;
}
