#include <cstdint>
#include <cstdlib>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "session/dropout_watch.h"
#include "session/motion_limit.h"

namespace {

constexpr int64_t kSecondNs = 1'000'000'000;
constexpr int64_t kMsNs = 1'000'000;
constexpr int64_t kStart = 7 * kSecondNs;

ReportMotion moved(int32_t dx, int32_t dy) {
    return ReportMotion{dx, dy, true};
}

// A circle drawn with one count at a time: the axis and sign turn every quarter of the way.
ReportMotion slowCircle(int64_t k) {
    switch ((k / 16) % 4) {
    case 0:
        return moved(1, 0);
    case 1:
        return moved(0, 1);
    case 2:
        return moved(-1, 0);
    default:
        return moved(0, -1);
    }
}

// The same circle drawn fast: several counts on both axes each report.
ReportMotion fastCircle(int64_t k) {
    const int32_t sx = ((k / 16) % 4) < 2 ? 1 : -1;
    const int32_t sy = ((k / 16 + 1) % 4) < 2 ? 1 : -1;
    return moved(sx * (3 + static_cast<int32_t>(k % 5)), sy * (2 + static_cast<int32_t>(k % 3)));
}

using MotionOf = std::function<ReportMotion(int64_t)>;

// `seconds` of reports at `rateHz`, each with the motion of its index, from `start`; returns the
// time of the last.
int64_t feed(MotionLimit& limit, double rateHz, double seconds, const MotionOf& motion, int64_t start = kStart) {
    const int64_t count = static_cast<int64_t>(rateHz * seconds);
    int64_t t = start;
    for (int64_t k = 0; k < count; ++k) {
        t = start + static_cast<int64_t>(static_cast<double>(k) * 1e9 / rateHz);
        limit.addReport(t, motion(k));
    }
    return t;
}

struct LimitCase {
    std::string name;
    double rateHz;  // the stream's rate (the reading)
    float targetHz;
    MotionOf motion;
    bool limited;
};

TEST(MotionLimitTest, StreamsAgainstTheirTarget) {
    const std::vector<LimitCase> cases = {
        {"slow circle, 8000 Hz target", 1500, 8000, slowCircle, true},
        {"slow circle, 4000 Hz target", 900, 4000, slowCircle, true},
        {"slow circle at the target rate", 8000, 8000, slowCircle, false},
        {"slow circle just under 90 % of the target", 3550, 4000, slowCircle, true},
        {"slow circle at 90 % of the target", 3600, 4000, slowCircle, false},
        {"fast circle with large moves, low rate", 1500, 8000, fastCircle, false},
        {"fast circle at the target rate", 8000, 8000, fastCircle, false},
        {"zero moves", 1500, 8000, [](int64_t) { return moved(0, 0); }, false},
        {"absolute moves (motion unknown)", 1500, 8000, [](int64_t) { return ReportMotion(); }, false},
        {"one count on both axes is two counts", 1500, 8000, [](int64_t) { return moved(1, -1); }, false},
        {"half one-count, half larger", 1500, 8000, [](int64_t k) { return k % 2 == 0 ? moved(1, 0) : moved(3, 0); },
         false},
        {"most one-count, some larger", 1500, 8000, [](int64_t k) { return k % 3 == 0 ? moved(5, 2) : moved(0, -1); },
         true},
        {"one-count moves amid button reports", 1500, 8000,
         [](int64_t k) { return k % 4 == 0 ? moved(1, 0) : moved(0, 0); }, true},
        {"a nudge of a few counts", 5, 1000, slowCircle, false},
        {"no target", 1500, 0, slowCircle, false},
    };
    for (const LimitCase& c : cases) {
        SCOPED_TRACE(c.name);
        MotionLimit limit;
        feed(limit, c.rateHz, 2.0, c.motion);
        const double readingHz = static_cast<double>(limit.lastSecond().reports);
        EXPECT_NEAR(readingHz, c.rateHz, 1.0);
        EXPECT_EQ(limit.limited(readingHz, c.targetHz), c.limited);
    }
}

TEST(MotionLimitTest, CountsOnlyTheLastSecond) {
    MotionLimit limit;
    const int64_t end = feed(limit, 1000, 2.0, slowCircle);
    EXPECT_EQ(limit.lastSecond().moving, limit.lastSecond().oneCount);
    EXPECT_GE(limit.lastSecond().reports, 1000 - MotionLimit::kSlotNs / kMsNs);
    EXPECT_LE(limit.lastSecond().reports, 1000);
    EXPECT_TRUE(limit.limited(1000, 8000));
    EXPECT_FALSE(limit.limited(0, 8000));  // the engine has no rate yet

    // Then fast moves for 0.6 s: the slow ones that remain are fewer than the fast ones.
    feed(limit, 1000, 0.6, fastCircle, end + kMsNs);
    EXPECT_LT(limit.lastSecond().oneCount * 2, limit.lastSecond().moving);
    EXPECT_FALSE(limit.limited(1000, 8000));

    // The hand rests: a second later nothing is left.
    limit.advanceTo(end + 2 * kSecondNs);
    EXPECT_EQ(limit.lastSecond().reports, 0);
    EXPECT_EQ(limit.lastSecond().moving, 0);
    EXPECT_FALSE(limit.limited(0, 8000));

    limit.addReport(end + 3 * kSecondNs, moved(1, 0));
    EXPECT_EQ(limit.lastSecond().reports, 1);
    limit.reset();
    EXPECT_EQ(limit.lastSecond().reports, 0);
}

TEST(MotionLimitTest, StampsBeforeTheOriginAndOutOfOrder) {
    MotionLimit limit;
    feed(limit, 1000, 1.5, slowCircle, -kSecondNs);
    EXPECT_NEAR(static_cast<double>(limit.lastSecond().reports), 1000, 1000.0 * MotionLimit::kSlotNs / kSecondNs);
    const int64_t before = limit.lastSecond().reports;
    limit.addReport(-2 * kSecondNs, moved(1, 0));  // counts with the newest
    EXPECT_EQ(limit.lastSecond().reports, before + 1);
}

TEST(MotionLimitTest, AutomaticTargetHeldAtItsHighest) {
    struct Step {
        double now;
        float standardHz;  // nearest to the reading; 0: no reading
        float heldHz;      // expected
    };
    // A burst at the start reads as 4000 Hz for a moment; the stream then holds 1000 Hz, goes to
    // 8000 Hz and holds it, and then a slow hand brings the reading down.
    const std::vector<Step> steps = {
        {0.0, 0, 0},       {0.2, 4000, 0},    {0.9, 4000, 0},    {1.0, 1000, 0},    {1.9, 1000, 0},
        {2.0, 1000, 1000}, {2.5, 8000, 1000}, {3.4, 8000, 1000}, {3.5, 8000, 8000}, {4.0, 2000, 8000},
        {6.0, 500, 8000},  {8.0, 0, 8000},    {9.0, 0, 8000},
    };
    HeldTarget held;
    for (const Step& s : steps) {
        SCOPED_TRACE(s.now);
        EXPECT_EQ(heldTargetHz(held, s.now, s.standardHz), s.heldHz);
        EXPECT_EQ(motionLimitReferenceHz(false, 125, held), s.heldHz);
        EXPECT_EQ(motionLimitReferenceHz(true, 125, held), 125);  // the picked target as it is
    }
    // A rest in between: what was held before it does not count towards the next.
    HeldTarget rested;
    heldTargetHz(rested, 0.0, 2000);
    heldTargetHz(rested, 0.6, 0);
    heldTargetHz(rested, 0.7, 2000);
    EXPECT_EQ(heldTargetHz(rested, 1.2, 2000), 0);
    EXPECT_EQ(heldTargetHz(rested, 1.7, 2000), 2000);
}

// A stretch of reports: `seconds` at `rateHz` with the motion of each index.
struct Stretch {
    double rateHz;
    double seconds;
    MotionOf motion;
};

int64_t feedTally(MotionLimitTally& tally, const std::vector<Stretch>& stretches, int64_t start = kStart) {
    int64_t t = start;
    for (const Stretch& s : stretches) {
        const int64_t step = static_cast<int64_t>(1e9 / s.rateHz);
        for (int64_t k = 0; k < static_cast<int64_t>(s.rateHz * s.seconds); ++k) {
            t += step;
            tally.addReport(t, s.motion(k));
        }
    }
    return t;
}

TEST(MotionLimitTest, TallyShareOfMovingTime) {
    // Fast at 8000 Hz, then a slow hand at 1000 Hz: limited for part of the slow stretch only,
    // from when its one-count reports are most of the last second to its end.
    MotionLimitTally tally;
    feedTally(tally, {{8000, 2.0, fastCircle}, {1000, 2.0, slowCircle}});
    ASSERT_TRUE(tally.share().has_value());
    const double slowShare = 2.0 / 4.0;
    const double windowShare = 1.0 / 4.0;
    EXPECT_GT(*tally.share(), slowShare - windowShare);
    EXPECT_LE(*tally.share(), slowShare);

    // A rest between two stretches is no moving time.
    MotionLimitTally rested;
    const int64_t end = feedTally(rested, {{8000, 2.0, fastCircle}, {1000, 2.0, slowCircle}});
    feedTally(rested, {{1000, 1.0, slowCircle}}, end + 3 * kSecondNs);
    EXPECT_GT(*rested.share(), *tally.share());

    struct Case {
        std::string name;
        std::vector<Stretch> stretches;
        std::optional<double> share;
    };
    const std::vector<Case> cases = {
        {"fast all along", {{8000, 3.0, fastCircle}}, 0.0},
        {"slow at a steady rate: nothing to fall from", {{1000, 3.0, slowCircle}}, 0.0},
        {"no motion known",
         {{8000, 1.0, [](int64_t) { return ReportMotion(); }}, {1000, 2.0, [](int64_t) { return ReportMotion(); }}},
         std::nullopt},
        {"zero moves",
         {{8000, 1.0, [](int64_t) { return moved(0, 0); }}, {1000, 2.0, [](int64_t) { return moved(0, 0); }}},
         0.0},
        {"a single report", {{1, 1.0, slowCircle}}, 0.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MotionLimitTally t;
        feedTally(t, c.stretches);
        EXPECT_EQ(t.share(), c.share);
    }
}

TEST(MotionLimitTest, TallyRestartsItsShare) {
    MotionLimitTally tally;
    const int64_t end = feedTally(tally, {{8000, 2.0, fastCircle}, {1000, 2.0, slowCircle}});
    tally.restartShare();
    EXPECT_FALSE(tally.share().has_value());
    // The reference stays at 8000 Hz: the next second of slow moves is limited all along.
    feedTally(tally, {{1000, 1.0, slowCircle}}, end);
    ASSERT_TRUE(tally.share().has_value());
    EXPECT_DOUBLE_EQ(*tally.share(), 1.0);
    tally.reset();
    EXPECT_FALSE(tally.share().has_value());
}

struct DropoutCase {
    std::string name;
    ReportMotion before;
    int64_t gapNs;
    ReportMotion after;
    int64_t dropoutNs;  // expected: the gap, or 0
};

TEST(DropoutWatchTest, GapsBetweenReports) {
    const ReportMotion fast = moved(5, -3);
    const ReportMotion slow = moved(1, 0);
    const std::vector<DropoutCase> cases = {
        {"fast on both sides, 60 ms", fast, 60 * kMsNs, fast, 60 * kMsNs},
        {"fast on both sides, 600 ms", fast, 600 * kMsNs, fast, 600 * kMsNs},
        {"fast on both sides, exactly 50 ms", fast, 50 * kMsNs, fast, 0},
        {"fast on both sides, 1 ms", fast, kMsNs, fast, 0},
        {"just enough counts", moved(0, 4), 80 * kMsNs, moved(-2, 2), 80 * kMsNs},
        {"three counts is not fast", moved(2, 1), 80 * kMsNs, fast, 0},
        {"hand slowing to a stop", slow, 300 * kMsNs, fast, 0},
        {"hand starting slowly", fast, 300 * kMsNs, slow, 0},
        {"zero move after", fast, 300 * kMsNs, moved(0, 0), 0},
        {"motion unknown", ReportMotion(), 300 * kMsNs, ReportMotion(), 0},
        {"large counts unknown", ReportMotion{50, 50, false}, 300 * kMsNs, fast, 0},
    };
    for (const DropoutCase& c : cases) {
        SCOPED_TRACE(c.name);
        DropoutWatch watch;
        // A stream of fast reports leads in, so only the case's pair decides.
        int64_t t = kStart;
        for (int i = 0; i < 100; ++i) EXPECT_EQ(watch.addReport(t += kMsNs, fast), 0);
        EXPECT_EQ(watch.addReport(t += kMsNs, c.before), 0);
        EXPECT_EQ(watch.addReport(t += c.gapNs, c.after), c.dropoutNs);
        EXPECT_EQ(watch.addReport(t += kMsNs, fast), 0);
    }
}

TEST(DropoutWatchTest, FirstReportAndStampsOutOfOrder) {
    DropoutWatch watch;
    EXPECT_EQ(watch.addReport(kStart, moved(9, 9)), 0);  // nothing before it
    EXPECT_EQ(watch.addReport(kStart - kSecondNs, moved(9, 9)), 0);
    EXPECT_EQ(watch.addReport(kStart + 100 * kMsNs, moved(9, 9)), 100 * kMsNs);
    watch.reset();
    EXPECT_EQ(watch.addReport(kStart + kSecondNs, moved(9, 9)), 0);
}

}  // namespace
