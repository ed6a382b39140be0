#pragma once

#include <array>
#include <cstdint>
#include <limits>
#include <optional>

#include "engine/report_motion.h"

// Whether a low reading is the hand's doing. A mouse sends a report only when it has something
// to say: moved slowly, it has one count to send now and then, and reports less often than it
// is set to. When the rate stays under the target while most moving reports carry the smallest
// possible motion (one count on one axis), the mouse is reporting as fast as the hand allows.
//
// Reports without motion (a button, a zero move) and reports whose motion is unknown (absolute
// positions, old traces) count as reports but not as moving ones, so they never make a reading
// motion-limited.

// From `earlier` to `later` (not before it), whatever the stamps' range.
uint64_t elapsedNs(int64_t earlier, int64_t later);

// What the reports of the last second told of their motion.
struct MotionCounts {
    int64_t reports = 0;   // every report
    int64_t moving = 0;    // reports with known, nonzero motion
    int64_t oneCount = 0;  // moving reports of |dx| + |dy| == 1
};

// The rule on the last second's counts: the reading `currentHz` (not 0: there is a reading) is
// under 90 % of `targetHz` and more than half of the moving reports (at least kMinMovingReports
// of them) carry one count.
bool motionLimited(const MotionCounts& lastSecond, double currentHz, double targetHz);

// The last second's reports in 50 slots of 20 ms: bounded memory at any rate. Fed on one
// thread; asked on the same one (or under the caller's lock).
class MotionLimit {
public:
    static constexpr int64_t kWindowNs = 1'000'000'000;
    static constexpr int64_t kSlotCount = 50;
    static constexpr int64_t kSlotNs = kWindowNs / kSlotCount;
    // Under 90 % of the target is low; a reading just under the target is the mouse's own spread.
    static constexpr double kLowShare = 0.9;
    // A nudge of a few counts says nothing of how the hand moves.
    static constexpr int64_t kMinMovingReports = 10;

    void addReport(int64_t timeNs, ReportMotion motion);
    // Lets go of the slots that are more than a second older than `nowNs`.
    void advanceTo(int64_t nowNs);
    // The last second as of the newest report or advanceTo, whichever is later.
    const MotionCounts& lastSecond() const { return totals; }
    // motionLimited on the last second.
    bool limited(double currentHz, double targetHz) const { return motionLimited(totals, currentHz, targetHz); }
    void reset() { *this = MotionLimit(); }

private:
    struct Slot {
        int64_t index = std::numeric_limits<int64_t>::min();
        MotionCounts counts;
    };
    std::array<Slot, kSlotCount> slots{};
    MotionCounts totals;
    int64_t newestSlot = std::numeric_limits<int64_t>::min();
    int64_t newestEndNs = std::numeric_limits<int64_t>::min();  // the newest slot's end (exclusive)
};

// The rate a reading is held against: the picked target, or, with the automatic choice, the
// highest standard rate the reading itself has held for kHeldSeconds in this test, since the
// automatic target follows the measured rate down when the hand moves slowly. Held, not just
// reached: a PC that hands reports over in bursts reads as a higher rate for a moment.
struct HeldTarget {
    static constexpr double kHeldSeconds = 1.0;
    float candidateHz = 0.0f;  // the standard rate nearest to the reading now
    double since = 0.0;        // since when (seconds)
    float highestHz = 0.0f;    // the highest held so far; 0: none yet
};

// One look at `now` (seconds): `standardHz` is the standard rate nearest to the reading now, 0
// when there is no reading (the hand at rest, no test running): that ends what was being held.
float heldTargetHz(HeldTarget& held, double now, float standardHz);

// What the reading is held against: the picked target, else the highest held one (0: none).
float motionLimitReferenceHz(bool targetChosen, float pickedHz, const HeldTarget& held);

// The share of moving time a stretch of reports spent motion-limited, with no target to hold the
// readings against: the reference is the highest rate a whole second has reached so far (what
// this mouse has shown it can do). Moving time is every interval of at most kMaxMovingGapNs;
// an interval counts as limited when the reading was limited at the report that opens it.
class MotionLimitTally {
public:
    static constexpr int64_t kMaxMovingGapNs = 50'000'000;  // longer: the hand at rest

    void addReport(int64_t timeNs, ReportMotion motion);
    // Limited time over moving time since the start or restartShare: none when no report since
    // carried known motion (the motion cannot tell), 0 when there was no moving time.
    std::optional<double> share() const;
    // A new stretch for share() (the probe's next second); the last second and the reference stay.
    void restartShare();
    void reset() { *this = MotionLimitTally(); }

private:
    MotionLimit window;
    bool started = false;
    int64_t firstTime = 0;
    int64_t lastTime = 0;
    double referenceHz = 0.0;
    bool limitedNow = false;  // the reading at the newest report
    bool motionKnown = false;
    int64_t movingNs = 0;
    int64_t limitedNs = 0;
};
