// The verdict with reports Windows throttled (a program in the background gets about 125 Hz): they
// are counted apart, and the span they fill is a break, neither missed beats nor late reports nor
// the hand at rest; the stream around it is judged as ever.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "session/beat_verdict.h"
#include "session/simulated_session.h"

namespace {

// Windows' default throttle: one report delivered every 8 ms.
constexpr double kThrottledRateHz = 125;

struct Stretch {
    double fromS;  // sent from here (seconds after the session's first beat)
    double toS;    // up to here
};

// A simulated session in which the reports sent inside the throttled stretches reach the program
// at 125 Hz only (the one on every (rate / 125)th beat), marked as throttled.
struct ThrottledStream {
    std::vector<SimulatedReport> reports;
    std::vector<bool> throttled;
    int64_t throttledReports = 0;
    // The truth of the unthrottled reports: missed beats and rests between two of them with no
    // throttled report between; late reports among them.
    int64_t missed = 0;
    int64_t late = 0;
    int64_t idleGaps = 0;
    double periodNs = 0;
    double throttledSeconds = 0;  // the intervals next to a throttled report
};

ThrottledStream throttledStream(const SimulationOptions& options, const std::vector<Stretch>& stretches) {
    SimulationTruth whole;
    const std::vector<SimulatedReport> all = simulateSession(options, &whole);
    ThrottledStream s;
    s.periodNs = whole.periodNs;
    const int64_t every = static_cast<int64_t>(options.rateHz / kThrottledRateHz);
    const int64_t idleBeats = idleThresholdNs(whole.periodNs) / static_cast<int64_t>(whole.periodNs);
    const int64_t firstSend = all.front().sendNs - all.front().beat * static_cast<int64_t>(whole.periodNs);
    bool hasPrevious = false;
    bool breakSince = false;
    int64_t previousBeat = 0;
    for (const SimulatedReport& r : all) {
        const double sentS = static_cast<double>(r.sendNs - firstSend) / 1e9;
        const bool inStretch = std::any_of(stretches.begin(), stretches.end(),
                                           [&](const Stretch& st) { return sentS >= st.fromS && sentS < st.toS; });
        if (inStretch) {
            if (r.beat % every != 0) continue;  // coalesced away: never reaches the program
            s.reports.push_back(r);
            s.throttled.push_back(true);
            ++s.throttledReports;
            breakSince = hasPrevious;
            continue;
        }
        s.reports.push_back(r);
        s.throttled.push_back(false);
        if (static_cast<double>(r.arrivalNs - r.sendNs) > whole.periodNs / 2) ++s.late;
        if (hasPrevious && !breakSince) {
            const int64_t step = r.beat - previousBeat;
            if (step > idleBeats) {
                ++s.idleGaps;
            } else {
                s.missed += step - 1;
            }
        }
        hasPrevious = true;
        breakSince = false;
        previousBeat = r.beat;
    }
    for (std::size_t i = 1; i < s.reports.size(); ++i) {
        if (s.throttled[i] || s.throttled[i - 1]) {
            s.throttledSeconds += static_cast<double>(s.reports[i].arrivalNs - s.reports[i - 1].arrivalNs) / 1e9;
        }
    }
    return s;
}

int64_t tolerance(int64_t truth, double share) {
    return std::max<int64_t>(3, static_cast<int64_t>(share * static_cast<double>(truth)));
}

long long ll(int64_t v) {
    return static_cast<long long>(v);
}

struct ThrottleCase {
    const char* name;
    double rateHz;
    double seconds;
    double jitterShare;  // the PC's mean latency as a share of P
    int64_t dropEvery;   // beats left out by the mouse
    double pauseEvery;   // the hand rests
    std::vector<Stretch> stretches;
    bool periodKnown;  // false: nothing but throttled reports, so P stays unknown
};

}  // namespace

// Missed, late and rests only where the program was in front, exactly as the truth there; the
// throttled reports counted apart, the live figures only growing, and P always the mouse's own.
TEST(BeatVerdictThrottle, LeavesOutWhatWindowsThrottled) {
    const std::vector<ThrottleCase> cases = {
        {"1000 Hz, 2 s in the background", 1000, 6, 0, 0, 0, {{2, 4}}, true},
        {"1000 Hz, beats left out in front", 1000, 6, 0.2, 50, 0, {{2, 4}}, true},
        {"1000 Hz, starting in the background", 1000, 5, 0.2, 50, 0, {{0, 2}}, true},
        {"1000 Hz, ending in the background", 1000, 5, 0.2, 50, 0, {{3, 5}}, true},
        {"1000 Hz, in the background during the warm-up", 1000, 5, 0.2, 50, 0, {{0.2, 2.2}}, true},
        {"1000 Hz, 20 ms in the background", 1000, 4, 0.1, 0, 0, {{2, 2.02}}, true},
        {"1000 Hz, 20 ms in the background, beats left out", 1000, 4, 0.1, 40, 0, {{2, 2.02}}, true},
        {"1000 Hz, often 30 ms in the background",
         1000,
         5,
         0.1,
         60,
         0,
         {{1, 1.03}, {1.5, 1.53}, {2.007, 2.037}, {3.3, 3.33}},
         true},
        {"1000 Hz, rests in front and behind", 1000, 8, 0.2, 0, 1.2, {{3, 5}}, true},
        {"8000 Hz, starting in the background", 8000, 3, 0.2, 80, 0, {{0, 1}}, true},
        {"8000 Hz, 1 s in the background", 8000, 3, 0.2, 80, 0, {{1, 2}}, true},
        {"1000 Hz, all in the background", 1000, 4, 0.2, 0, 0, {{0, 10}}, false},
    };
    uint64_t seed = 4100;
    for (const ThrottleCase& c : cases) {
        SimulationOptions o;
        o.rateHz = c.rateHz;
        o.seconds = c.seconds;
        o.seed = ++seed;
        o.ppm = 200;
        o.jitterUs = c.jitterShare * 1e6 / c.rateHz;
        o.dropEvery = c.dropEvery;
        o.pauseEvery = c.pauseEvery;
        const ThrottledStream s = throttledStream(o, c.stretches);
        ASSERT_GT(s.throttledReports, 0) << c.name;

        BeatVerdict verdict;
        BeatVerdictCounts before;
        for (std::size_t i = 0; i < s.reports.size(); ++i) {
            verdict.addReport(s.reports[i].arrivalNs, ReportMotion(), s.throttled[i]);
            const BeatVerdictCounts now = verdict.settled();
            ASSERT_GE(now.missedReports, before.missedReports) << c.name << ", report " << i;
            ASSERT_GE(now.lateReports, before.lateReports) << c.name << ", report " << i;
            ASSERT_GE(now.movingSeconds, before.movingSeconds) << c.name << ", report " << i;
            ASSERT_GE(now.throttledSeconds, before.throttledSeconds) << c.name << ", report " << i;
            before = now;
        }
        const BeatVerdictCounts v = verdict.finish();
        std::printf(
            "%-50s reports %5lld throttled %4lld (%.3f s) missed %3lld (true %3lld) late %4lld (true %4lld) "
            "rests %lld (true %lld) unresolved %lld period %.4f us\n",
            c.name, ll(v.reports), ll(v.throttledReports), v.throttledSeconds, ll(v.missedReports), ll(s.missed),
            ll(v.lateReports), ll(s.late), ll(v.idleGaps), ll(s.idleGaps), ll(v.unresolvedReports), v.periodUs);

        EXPECT_EQ(v.reports, static_cast<int64_t>(s.reports.size())) << c.name;
        EXPECT_EQ(v.throttledReports, s.throttledReports) << c.name;
        EXPECT_EQ(v.unresolvedReports, 0) << c.name;
        EXPECT_EQ(v.idleGaps, s.idleGaps) << c.name << ": a throttled stretch is no rest";
        if (s.missed == 0) {
            EXPECT_EQ(v.missedReports, 0) << c.name;
        } else {
            EXPECT_NEAR(v.missedReports, s.missed, tolerance(s.missed, 0.05)) << c.name;
        }
        if (s.late == 0) {
            EXPECT_EQ(v.lateReports, 0) << c.name;
        } else {
            EXPECT_NEAR(v.lateReports, s.late, tolerance(s.late, 0.10)) << c.name;
        }
        if (c.periodKnown) {
            EXPECT_NEAR(v.periodUs, s.periodNs / 1000, s.periodNs / 1000 * 1e-3) << c.name;
        } else {
            EXPECT_EQ(v.periodUs, 0) << c.name << ": the throttle's rate is no beat of the mouse";
        }
        double stretchesS = 0;  // within the session
        for (const Stretch& st : c.stretches) stretchesS += std::min(st.toS, c.seconds) - st.fromS;
        EXPECT_NEAR(v.throttledSeconds, s.throttledSeconds, 1e-6) << c.name;
        EXPECT_GE(v.throttledSeconds, stretchesS - 0.02) << c.name;
        EXPECT_LE(v.movingSeconds + v.idleSeconds + v.throttledSeconds, c.seconds + 0.05) << c.name;
    }
}

// Nothing throttled: the verdict is the one of the stream's time points alone, whatever the flag's
// default.
TEST(BeatVerdictThrottle, ANeverThrottledStreamReadsAsBefore) {
    SimulationOptions o;
    o.rateHz = 2000;
    o.seconds = 3;
    o.seed = 4200;
    o.jitterUs = 100;
    o.dropEvery = 70;
    o.pauseEvery = 1;
    const std::vector<SimulatedReport> reports = simulateSession(o);
    BeatVerdict plain, flagged;
    for (const SimulatedReport& r : reports) {
        plain.addReport(r.arrivalNs);
        flagged.addReport(r.arrivalNs, ReportMotion(), false);
    }
    const BeatVerdictCounts a = plain.finish(), b = flagged.finish();
    EXPECT_EQ(a.missedReports, b.missedReports);
    EXPECT_EQ(a.lateReports, b.lateReports);
    EXPECT_EQ(a.idleGaps, b.idleGaps);
    EXPECT_EQ(a.movingSeconds, b.movingSeconds);
    EXPECT_EQ(b.throttledReports, 0);
    EXPECT_EQ(b.throttledSeconds, 0);
    EXPECT_GT(b.missedReports, 0);
}

// A reset forgets the throttled reports too.
TEST(BeatVerdictThrottle, ResetForgetsTheThrottledReports) {
    BeatVerdict verdict;
    for (int64_t i = 0; i < 1000; ++i) verdict.addReport(i * 1'000'000, ReportMotion(), i >= 500 && i % 8 == 0);
    EXPECT_GT(verdict.settled().throttledReports, 0);
    verdict.reset();
    for (int64_t i = 0; i < 1000; ++i) verdict.addReport(i * 1'000'000);
    const BeatVerdictCounts v = verdict.finish();
    EXPECT_EQ(v.throttledReports, 0);
    EXPECT_EQ(v.throttledSeconds, 0);
    EXPECT_EQ(v.reports, 1000);
    EXPECT_EQ(v.missedReports, 0);
}
