// The verdict with the reports' motion: beats a slow hand left empty count apart, not as missed;
// a stream without motion is judged as its time points alone.
#include <gtest/gtest.h>

#include <cmath>
#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "session/beat_verdict.h"

namespace {

constexpr int64_t kPeriodNs = 1'000'000;  // 1000 Hz
constexpr int64_t kBeats = 3000;
constexpr int64_t kSkipEvery = 100;
constexpr int64_t kLatencyNs = 20'000;

struct Report {
    int64_t timeNs;
    ReportMotion motion;
};

ReportMotion moved(int32_t dx, int32_t dy) {
    return ReportMotion{dx, dy, true};
}

// A hand moving fast (several counts a report) on every beat, except that from beat 50 on every
// kSkipEvery beats 1 to 3 beats stay empty; the reports around each skip carry `before` and the
// result of `after` (given the beats the report after covers). `skipped` gets their number.
std::vector<Report> skippingStream(ReportMotion fast, ReportMotion before, ReportMotion (*after)(int64_t covered),
                                   int64_t& skipped) {
    std::vector<Report> reports;
    skipped = 0;
    int64_t beat = 0;
    while (beat < kBeats) {
        const bool skipNext = beat >= 50 && beat % kSkipEvery == 49 && beat + 4 < kBeats;
        const int64_t skip = 1 + (beat / kSkipEvery) % 3;
        reports.push_back(Report{beat * kPeriodNs + kLatencyNs, skipNext ? before : fast});
        if (skipNext) {
            beat += skip + 1;
            skipped += skip;
            reports.push_back(Report{beat * kPeriodNs + kLatencyNs, after(skip + 1)});
        }
        ++beat;
    }
    return reports;
}

BeatVerdictCounts judge(const std::vector<Report>& reports, bool withMotion, std::vector<VerdictEvent>* events) {
    BeatVerdict verdict;
    if (events != nullptr) verdict.setListener([events](const VerdictEvent& e) { events->push_back(e); });
    for (const Report& r : reports) verdict.addReport(r.timeNs, withMotion ? r.motion : ReportMotion());
    return verdict.finishEvents([events](const VerdictEvent& e) {
        if (events != nullptr) events->push_back(e);
    });
}

ReportMotion oneCount(int64_t) {
    return moved(0, -1);
}
ReportMotion oneCountPerBeat(int64_t covered) {
    return moved(static_cast<int32_t>(covered), 0);
}
ReportMotion moreThanOneCountPerBeat(int64_t covered) {
    return moved(static_cast<int32_t>(covered), 1);
}
ReportMotion fastAfter(int64_t) {
    return moved(6, 4);
}
ReportMotion zeroMove(int64_t) {
    return moved(0, 0);
}
ReportMotion unknown(int64_t) {
    return ReportMotion();
}

struct Case {
    std::string name;
    ReportMotion before;
    ReportMotion (*after)(int64_t);
    bool motionSkipped;  // the skipped beats count apart; else they are missed
};

TEST(BeatVerdictMotion, SkipsAmidSlowMotionCountApart) {
    const ReportMotion fast = moved(5, -3);
    const std::vector<Case> cases = {
        {"one count on both sides", moved(1, 0), oneCount, true},
        {"one count a covered beat after", moved(0, 1), oneCountPerBeat, true},
        {"more than one count a beat after", moved(0, 1), moreThanOneCountPerBeat, false},
        {"fast after", moved(-1, 0), fastAfter, false},
        {"fast before", fast, oneCount, false},
        {"a zero move before", moved(0, 0), oneCount, false},
        {"a zero move after", moved(1, 0), zeroMove, false},
        {"motion unknown", ReportMotion(), unknown, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        int64_t skipped = 0;
        const std::vector<Report> reports = skippingStream(fast, c.before, c.after, skipped);
        ASSERT_GT(skipped, 40);
        const BeatVerdictCounts v = judge(reports, true, nullptr);
        EXPECT_EQ(v.reports, static_cast<int64_t>(reports.size()));
        EXPECT_EQ(v.unresolvedReports, 0);
        EXPECT_EQ(v.lateReports, 0);
        EXPECT_EQ(v.idleGaps, 0);
        EXPECT_EQ(v.missedReports, c.motionSkipped ? 0 : skipped);
        EXPECT_EQ(v.motionSkippedBeats, c.motionSkipped ? skipped : 0);
    }
}

// Zero moves (a button, Wine's injected reports) and unknown motion leave the verdict exactly
// that of the time points, event by event.
TEST(BeatVerdictMotion, WithoutMotionTheVerdictIsTheTimePointsAlone) {
    int64_t skipped = 0;
    const std::vector<Report> zero = skippingStream(moved(0, 0), moved(0, 0), zeroMove, skipped);
    std::vector<VerdictEvent> plainEvents;
    std::vector<VerdictEvent> zeroEvents;
    const BeatVerdictCounts plain = judge(zero, false, &plainEvents);
    const BeatVerdictCounts withZero = judge(zero, true, &zeroEvents);
    EXPECT_EQ(plain.missedReports, skipped);
    EXPECT_EQ(withZero.missedReports, plain.missedReports);
    EXPECT_EQ(withZero.motionSkippedBeats, 0);
    EXPECT_EQ(withZero.lateReports, plain.lateReports);
    EXPECT_EQ(withZero.unresolvedReports, plain.unresolvedReports);
    EXPECT_EQ(withZero.idleGaps, plain.idleGaps);
    EXPECT_EQ(withZero.periodUs, plain.periodUs);
    ASSERT_EQ(zeroEvents.size(), plainEvents.size());
    for (std::size_t i = 0; i < zeroEvents.size(); ++i) {
        EXPECT_EQ(zeroEvents[i].kind, plainEvents[i].kind);
        EXPECT_EQ(zeroEvents[i].timeNs, plainEvents[i].timeNs);
        EXPECT_EQ(zeroEvents[i].count, plainEvents[i].count);
    }
}

// A motion-skipped beat is no missed event either; the missed ones keep theirs.
TEST(BeatVerdictMotion, EventsOfMissedBeatsOnly) {
    int64_t skipped = 0;
    std::vector<VerdictEvent> events;
    const BeatVerdictCounts v = judge(skippingStream(moved(5, 5), moved(1, 0), oneCount, skipped), true, &events);
    EXPECT_EQ(v.motionSkippedBeats, skipped);
    for (const VerdictEvent& e : events) EXPECT_NE(e.kind, VerdictEventKind::Missed);

    events.clear();
    const BeatVerdictCounts missed = judge(skippingStream(moved(5, 5), moved(1, 0), fastAfter, skipped), true, &events);
    int64_t inEvents = 0;
    for (const VerdictEvent& e : events) inEvents += e.kind == VerdictEventKind::Missed ? e.count : 0;
    EXPECT_EQ(inEvents, missed.missedReports);
    EXPECT_EQ(missed.missedReports, skipped);
}

// A hand too slow for every beat (one count a report, beats left empty at random) for two seconds
// of every three, fast for the third with every 50th beat left out by the mouse, and a PC that
// holds 20 ms of reports back every second. The beat is the mouse's, not the count's (which
// would snap to half or a quarter of it, or to none); empty beats count apart, the fast stretch's
// left-out beats as missed, the held reports as late.
TEST(BeatVerdictMotion, ASlowHandKeepsTheMousesBeat) {
    struct Case {
        int64_t rateHz;
        double emptyShare;  // of the slow stretches' beats
        bool holds;
    };
    const Case cases[] = {
        {1000, 0.5, false}, {1000, 0.75, true}, {4000, 0.3, true},
        {4000, 0.6, false}, {8000, 0.2, true},  {8000, 0.6, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.rateHz) + " Hz, " + std::to_string(c.emptyShare) + " empty" +
                     (c.holds ? ", holds" : ""));
        std::mt19937 random(9);
        std::uniform_real_distribution<double> uniform(0, 1);
        const int64_t period = 1'000'000'000 / c.rateHz;
        int64_t empty = 0, leftOut = 0, held = 0;
        BeatVerdict verdict;
        for (int64_t beat = 0; beat < c.rateHz * 12; ++beat) {
            const double second = static_cast<double>(beat) / static_cast<double>(c.rateHz);
            const bool fast = std::fmod(second, 3.0) >= 2.0;
            if (fast && beat % 50 == 0) {
                ++leftOut;
                continue;
            }
            if (!fast && beat > 0 && uniform(random) < c.emptyShare) {
                ++empty;
                continue;
            }
            int64_t t = beat * period + 10'000 + static_cast<int64_t>(uniform(random) * 30'000);
            const double inSecond = std::fmod(second, 1.0);
            if (c.holds && inSecond >= 0.5 && inSecond < 0.52) {
                t = static_cast<int64_t>((std::floor(second) + 0.52) * 1e9) + 5'000;
                ++held;
            }
            verdict.addReport(t, fast ? moved(4, 3) : moved(0, 1));
        }
        const BeatVerdictCounts v = verdict.finish();
        EXPECT_NEAR(v.periodUs, static_cast<double>(period) / 1000, static_cast<double>(period) / 1e6);  // 0.1 %
        EXPECT_GE(v.missedReports, leftOut);
        EXPECT_LE(v.missedReports, leftOut + leftOut / 8 + 2);
        EXPECT_GE(v.motionSkippedBeats, empty * 99 / 100);
        EXPECT_LE(v.motionSkippedBeats, empty);
        EXPECT_GE(v.lateReports, held * 9 / 10);
        EXPECT_LE(v.lateReports, held);
        EXPECT_EQ(v.unresolvedReports, 0);
    }
}

// One-count reports on every beat but every 50th of a 1000 Hz mouse, a share of them handed over
// 0.4-0.6 ms late: a beat of half the period holds more of them than the mouse's does, but not the
// clear majority more that a slow hand's finer beat holds. The beat stays the mouse's. (The rule
// before took 500 µs, reading 6115 beats left empty by the hand.)
TEST(BeatVerdictMotion, LatenessOfHalfAPeriodMakesNoFinerBeat) {
    for (const double lateShare : {0.2, 0.4}) {
        SCOPED_TRACE(lateShare);
        std::mt19937 random(static_cast<unsigned>(lateShare * 10));
        std::uniform_real_distribution<double> uniform(0, 1);
        BeatVerdict verdict;
        int64_t last = 0, leftOut = 0;
        for (int64_t beat = 0; beat < 6000; ++beat) {
            if (beat % 50 == 49) {
                ++leftOut;
                continue;
            }
            int64_t t = beat * kPeriodNs + kLatencyNs;
            if (uniform(random) < lateShare) t += static_cast<int64_t>((0.4 + 0.2 * uniform(random)) * 1e6);
            last = t = std::max(t, last);
            verdict.addReport(t, moved(1, 0));
        }
        const BeatVerdictCounts v = verdict.finish();
        EXPECT_NEAR(v.periodUs, 1000.0, 1.0);
        EXPECT_EQ(v.missedReports, 0);
        EXPECT_GE(v.motionSkippedBeats, leftOut * 9 / 10);
        EXPECT_LE(v.motionSkippedBeats, leftOut);
    }
}

// A slow hand on an 8000 Hz mouse for six seconds (half the beats empty: the count is 4000 Hz every
// second), a rest, then a PC 35 ms behind to the end, handing reports over every 2 ms. The count's
// lower rate is the hand's, not the mouse's: P stays 125 µs and nothing reads as missed. (The
// rule before took the count's rate afresh after two seconds, and after the lag kept 250 µs.)
TEST(BeatVerdictMotion, ASlowHandsCountTakesNoOtherRate) {
    std::mt19937 random(4);
    std::uniform_real_distribution<double> uniform(0, 1);
    BeatVerdict verdict;
    int64_t last = 0, empty = 0;
    for (int64_t beat = 0; beat < 8000 * 6; ++beat) {
        const double second = static_cast<double>(beat) / 8000;
        if (second > 3.0 && second < 3.3) continue;  // the rest
        if (uniform(random) < 0.5) {
            ++empty;
            continue;
        }
        int64_t t = beat * 125'000 + 10'000;
        if (second >= 3.3) t = ((t + 35'000'000) / 2'000'000 + 1) * 2'000'000;
        last = t = std::max(t, last);
        verdict.addReport(t, moved(1, 0));
    }
    const BeatVerdictCounts v = verdict.finish();
    EXPECT_NEAR(v.periodUs, 125.0, 0.125);
    EXPECT_EQ(v.missedReports, 0);
    EXPECT_GE(v.motionSkippedBeats, empty * 9 / 10);
    EXPECT_LE(v.motionSkippedBeats, empty);
}

}  // namespace
