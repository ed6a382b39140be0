#include "session/session_summary.h"

#include <algorithm>
#include <limits>
#include <utility>

namespace {

// Index of the q-percent element in ascending order of n values: floor(q n / 100), at most n - 1.
uint64_t percentRank(uint64_t n, unsigned q) {
    return std::min(n * q / 100, n - 1);
}

double nsToUs(uint64_t ns) {
    return static_cast<double>(ns) / 1000.0;
}

}  // namespace

SessionSummary::SessionSummary() {
    listen();
}

SessionSummary::SessionSummary(SessionSummary&& other) noexcept {
    *this = std::move(other);
}

// The verdict's listener points at the summary it belongs to: moved, it points at the new one.
SessionSummary& SessionSummary::operator=(SessionSummary&& other) noexcept {
    reports = other.reports;
    firstTime = other.firstTime;
    lastTime = other.lastTime;
    longestInterval = other.longestInterval;
    histogram = std::move(other.histogram);
    slots = std::move(other.slots);
    verdict = std::move(other.verdict);
    motionLimit = other.motionLimit;
    dropoutWatch = other.dropoutWatch;
    motionKnown = other.motionKnown;
    dropouts = other.dropouts;
    longestDropoutNs = other.longestDropoutNs;
    idleNs = other.idleNs;
    movingWindow = other.movingWindow;
    movingWindowReports = other.movingWindowReports;
    windowsWithCount = std::move(other.windowsWithCount);
    closedWindows = other.closedWindows;
    timelineWindow = other.timelineWindow;
    timelineWindowReports = other.timelineWindowReports;
    listen();
    return *this;
}

void SessionSummary::listen() {
    verdict.setListener([this](const VerdictEvent& event) { mark(event, slots); });
}

void SessionSummary::mark(const VerdictEvent& event, SessionTimeline& into) const {
    const uint64_t at = event.timeNs > 0 ? static_cast<uint64_t>(event.timeNs) : 0;  // since the first report
    if (event.kind == VerdictEventKind::Missed) {
        into.markMissed(at);
    } else if (event.kind == VerdictEventKind::Late) {
        into.markLate(at);
    }
}

void SessionSummary::addReport(int64_t t, ReportMotion motion, bool throttled) {
    // The verdict counts in time since the first report, up to 2^53 ns (104 days), where its
    // arithmetic is exact whatever the stamps' origin.
    const uint64_t sinceStart =
        reports == 0 || t <= firstTime ? 0 : static_cast<uint64_t>(t) - static_cast<uint64_t>(firstTime);
    verdict.addReport(static_cast<int64_t>(std::min(sinceStart, kLongestVerdictNs)), motion, throttled);
    motionLimit.addReport(t, motion);
    if (motion.known) motionKnown = true;
    const int64_t dropout = dropoutWatch.addReport(t, motion);
    if (dropout > 0) {
        ++dropouts;
        longestDropoutNs = std::max(longestDropoutNs, dropout);
    }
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
    if (isIdleGap(length)) idleNs += length;
    histogram.add(length);
    longestInterval = std::max(longestInterval, length);
    lastTime = t;
    ++reports;

    const uint64_t sinceFirst = static_cast<uint64_t>(t) - static_cast<uint64_t>(firstTime);
    slots.addInterval(sinceFirst, length);
    closeTimelineWindows(sinceFirst / kWindowNs);
    closeMovingWindows((sinceFirst - idleNs) / kWindowNs);
}

// The windows of moving time are cut as the reports come: with the verdict's P once it has one,
// before that with the median interval so far.
bool SessionSummary::isIdleGap(uint64_t length) const {
    if (length <= kMinIdleGapNs) return false;
    const double periodUs = verdict.settled().periodUs;
    const uint64_t period = periodUs > 0            ? static_cast<uint64_t>(periodUs * 1000.0)
                            : histogram.count() > 0 ? histogram.select({histogram.count() / 2})[0]
                                                    : 0;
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

uint64_t SessionSummary::baseIntervalNs() const {
    if (histogram.count() == 0) return 0;
    return histogram.select({histogram.count() / 2})[0];
}

SessionTimeline SessionSummary::timeline() const {
    SessionTimeline all = slots;
    verdict.finishEvents([&](const VerdictEvent& event) { mark(event, all); });
    return all;
}

SessionFigures SessionSummary::figures() const {
    SessionFigures f;
    f.reports = reports;
    const BeatVerdictCounts v = verdict.finish();
    f.missedReports = v.missedReports;
    f.lateReports = v.lateReports;
    f.unresolvedReports = v.unresolvedReports;
    f.throttledReports = v.throttledReports;
    f.idleGaps = v.idleGaps;
    f.idleSeconds = v.idleSeconds;
    f.periodUs = v.periodUs;
    if (motionKnown) {
        f.motionLimitedShare = motionLimit.share();
        f.motionSkippedBeats = v.motionSkippedBeats;
        f.dropouts = dropouts;
        f.longestDropoutMs = static_cast<double>(longestDropoutNs) / 1e6;
    }
    if (reports < 2) return f;

    const uint64_t spanNs = static_cast<uint64_t>(lastTime) - static_cast<uint64_t>(firstTime);
    f.seconds = static_cast<double>(spanNs) / 1e9;
    const double movingSeconds = f.seconds - f.idleSeconds;
    if (movingSeconds > 0) f.meanRateHz = static_cast<double>(reports - 1 - f.idleGaps) / movingSeconds;

    const uint64_t n = histogram.count();
    const std::vector<uint64_t> selected = histogram.select({n / 2, percentRank(n, 1), percentRank(n, 99)});
    f.baseIntervalUs = nsToUs(selected[0]);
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
    return f;
}
