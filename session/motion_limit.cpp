/*
 * Keeps a sliding count of the last second's reports and judges from it whether slow motion holds
 * the rate down. Each report is added both to its slot and to the running totals, and a slot that
 * expires is subtracted again, so the totals must stay equal to the sum of the slots.
 * MotionLimitTally feeds such a window, holds it against a reference rate of its own and adds up
 * the time spent limited.
 */
#include "session/motion_limit.h"

#include <algorithm>
#include <cstdlib>

namespace {

// Floor division, so that stamps before the clock's origin fall in slots of their own.
int64_t slotOf(int64_t timeNs) {
    const int64_t q = timeNs / MotionLimit::kSlotNs;
    // -1 ns divides to 0 with remainder -1 and so belongs to slot -1, not to slot 0.
    return (timeNs % MotionLimit::kSlotNs < 0) ? q - 1 : q;
}

void add(MotionCounts& into, const MotionCounts& counts, int64_t sign) {
    into.reports += sign * counts.reports;
    into.moving += sign * counts.moving;
    into.oneCount += sign * counts.oneCount;
}

}  // namespace

uint64_t elapsedNs(int64_t earlier, int64_t later) {
    // Unsigned subtraction wraps, so stamps at opposite ends of int64 still give the right
    // distance where a signed one would overflow.
    return static_cast<uint64_t>(later) - static_cast<uint64_t>(earlier);
}

void MotionLimit::advanceTo(int64_t nowNs) {
    const int64_t now = slotOf(nowNs);
    if (now <= newestSlot) return;
    newestSlot = now;
    // The end saturates, because (now + 1) * kSlotNs would overflow for the last slots.
    newestEndNs = now >= std::numeric_limits<int64_t>::max() / kSlotNs ? std::numeric_limits<int64_t>::max()
                                                                       : (now + 1) * kSlotNs;
    for (Slot& slot : slots) {
        // With now at 120, slots up to 70 go and 71 to 120 stay.
        if (slot.index != std::numeric_limits<int64_t>::min() && slot.index <= now - kSlotCount) {
            add(totals, slot.counts, -1);
            slot = Slot();
        }
    }
}

void MotionLimit::addReport(int64_t timeNs, ReportMotion motion) {
    // A stamp older than the newest counts with the newest (reports come in order; a late stamp
    // is still the last second's report). Most reports fall in the newest slot: no division.
    int64_t index = newestSlot;
    // newestEndNs starts at the lowest int64, so the first report takes this branch and gives
    // newestSlot a real value.
    if (timeNs >= newestEndNs) {
        advanceTo(timeNs);
        index = std::max(slotOf(timeNs), newestSlot);
    }
    // The second modulo brings negative indexes into range: -1 lands in place 49.
    Slot& slot = slots[static_cast<std::size_t>(((index % kSlotCount) + kSlotCount) % kSlotCount)];
    if (slot.index != index) {
        add(totals, slot.counts, -1);
        slot = Slot();
        slot.index = index;
    }
    MotionCounts one;
    one.reports = 1;
    if (motion.known && (motion.dx != 0 || motion.dy != 0)) {
        one.moving = 1;
        const int64_t counts =
            std::llabs(static_cast<int64_t>(motion.dx)) + std::llabs(static_cast<int64_t>(motion.dy));
        one.oneCount = counts == 1 ? 1 : 0;
    }
    add(slot.counts, one, 1);
    add(totals, one, 1);
}

bool motionLimited(const MotionCounts& lastSecond, double currentHz, double targetHz) {
    // Written as negations so that a NaN rate is refused too.
    if (!(targetHz > 0.0) || !(currentHz > 0.0) || !(currentHz < MotionLimit::kLowShare * targetHz)) return false;
    return lastSecond.moving >= MotionLimit::kMinMovingReports && lastSecond.oneCount * 2 > lastSecond.moving;
}

float heldTargetHz(HeldTarget& held, double now, float standardHz) {
    // A rate seen from 2.0 s on counts as held at the first look from 3.0 s; any change in between
    // starts the second again.
    if (standardHz != held.candidateHz) {
        held.candidateHz = standardHz;
        held.since = now;
    } else if (standardHz > 0.0f && now - held.since >= HeldTarget::kHeldSeconds) {
        held.highestHz = std::max(held.highestHz, standardHz);
    }
    return held.highestHz;
}

float motionLimitReferenceHz(bool targetChosen, float pickedHz, const HeldTarget& held) {
    return targetChosen ? pickedHz : held.highestHz;
}

void MotionLimitTally::addReport(int64_t timeNs, ReportMotion motion) {
    // The interval is booked before limitedNow is updated, since it belongs to the previous
    // report's reading.
    if (started) {
        const uint64_t gap = timeNs > lastTime ? elapsedNs(lastTime, timeNs) : 0;
        if (gap <= static_cast<uint64_t>(kMaxMovingGapNs)) {
            movingNs += static_cast<int64_t>(gap);
            if (limitedNow) limitedNs += static_cast<int64_t>(gap);
        }
        lastTime = std::max(lastTime, timeNs);
    } else {
        started = true;
        firstTime = timeNs;
        lastTime = timeNs;
    }
    if (motion.known) motionKnown = true;
    window.addReport(timeNs, motion);
    // Before a whole second has passed, the last second's count is no rate yet.
    if (elapsedNs(firstTime, lastTime) < static_cast<uint64_t>(MotionLimit::kWindowNs)) {
        limitedNow = false;
        return;
    }
    const double rateHz = static_cast<double>(window.lastSecond().reports);
    // Raised first, so a new highest rate is held against itself and cannot be limited.
    referenceHz = std::max(referenceHz, rateHz);
    limitedNow = window.limited(rateHz, referenceHz);
}

std::optional<double> MotionLimitTally::share() const {
    if (!motionKnown) return std::nullopt;
    if (movingNs == 0) return 0.0;
    return static_cast<double>(limitedNs) / static_cast<double>(movingNs);
}

void MotionLimitTally::restartShare() {
    // lastTime and limitedNow stay, so the interval that the next report closes counts in the new
    // stretch.
    motionKnown = false;
    movingNs = 0;
    limitedNs = 0;
}
