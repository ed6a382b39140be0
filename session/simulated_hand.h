#pragma once

// The hand that moves a simulated mouse, and the counts its sensor gives the mouse to send.
//
// The hand follows a path in the sensor's counts: straight on, in sweeps back and forth, or in
// circles, at a speed that may change steadily from the session's start to its end (a hand that
// speeds up or slows down). Its position is a closed form of the time it has moved (rests left
// out), so the same hand travels the same path at any report rate. The sensor counts whole
// counts crossed on each axis, as an optical sensor counts the lines of its grid; the mouse sends
// on a beat only what it has crossed since its last report, so a hand slower than one count a
// beat on every axis leaves beats empty, and counts the mouse could not send stay for the next
// report: over a session the reports' counts add up to the hand's path in whole counts.
//
// Screen coordinates: +x to the right, +y down; a direction of 0 degrees moves right, 90 down.

#include <cstdint>

#include "engine/report_motion.h"

enum class HandPath { Straight, Sweeps, Circles };

struct HandOptions {
    double speed = 0;         // counts per second (sweeps: each sweep's top speed); 0 = no hand
    double speedEnd = -1;     // the speed at the session's end, reached steadily; < 0: `speed` throughout
    double directionDeg = 0;  // straight and sweeps: the way it moves; circles: the way it starts
    HandPath path = HandPath::Straight;
    double cycleSeconds = 0.5;  // sweeps: one sweep (from rest to rest); circles: one turn
};

// Where the hand is, in counts, after `movingSeconds` of moving, for a session of
// `sessionSeconds` (over which the speed goes from `speed` to `speedEnd`). It starts at
// (0.5, 0.5): the middle of a count, so that a small move either way crosses no line.
struct HandPoint {
    double x = 0;
    double y = 0;
};
HandPoint handPosition(const HandOptions& hand, double movingSeconds, double sessionSeconds);

// The counts already sent, per axis.
struct SensorCounts {
    int64_t x = 0;
    int64_t y = 0;
};

// What the mouse has to send with the hand at `at`: the whole counts crossed on each axis since
// `sent` (known motion; zero on both axes: nothing to send, the beat stays empty).
ReportMotion countsToSend(const SensorCounts& sent, HandPoint at);

// The counts of a report sent: now part of `sent`.
void markSent(SensorCounts& sent, ReportMotion motion);
