#include "session/simulated_hand.h"

#include <cmath>

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kRadiansPerDegree = kPi / 180;
constexpr double kStartCounts = 0.5;  // the middle of a count

struct Unit {
    double x;
    double y;
};

// The way `degrees` points, exact on the axes and alike on both axes at 45 degrees: a hand at 0
// moves x alone, and one at 45 crosses the lines of both axes on the same beats.
Unit unitTowards(double degrees) {
    double a = std::fmod(degrees, 360.0);
    if (a < 0) a += 360;
    const int quadrant = static_cast<int>(a / 90);
    a -= 90.0 * quadrant;  // [0, 90)
    const double c = a == 0 ? 1 : std::cos(a * kRadiansPerDegree);
    const double s = a == 0 ? 0 : std::cos((90 - a) * kRadiansPerDegree);
    switch (quadrant) {
    case 0:
        return {c, s};
    case 1:
        return {-s, c};
    case 2:
        return {-c, -s};
    default:
        return {s, -c};
    }
}

}  // namespace

HandPoint handPosition(const HandOptions& hand, double t, double sessionSeconds) {
    // The speed v0 + a t, from `speed` at the start to `speedEnd` at the session's end.
    const double v0 = hand.speed;
    const double v1 = hand.speedEnd < 0 ? v0 : hand.speedEnd;
    const double a = sessionSeconds > 0 ? (v1 - v0) / sessionSeconds : 0;
    const double vt = v0 + a * t;
    const Unit u = unitTowards(hand.directionDeg);
    HandPoint p{kStartCounts, kStartCounts};
    switch (hand.path) {
    case HandPath::Straight: {
        const double along = v0 * t + 0.5 * a * t * t;
        p.x += along * u.x;
        p.y += along * u.y;
        break;
    }
    case HandPath::Sweeps: {
        // Velocity (v0 + a t) sin(k t): from rest to rest in each sweep, every other one back.
        const double k = kPi / hand.cycleSeconds;
        const double along = (v0 - vt * std::cos(k * t)) / k + a * std::sin(k * t) / (k * k);
        p.x += along * u.x;
        p.y += along * u.y;
        break;
    }
    case HandPath::Circles: {
        // Velocity (v0 + a t) (cos f, sin f) with the heading f = f0 + w t turning at one turn a cycle.
        const double w = 2 * kPi / hand.cycleSeconds;
        const double f0 = hand.directionDeg * kRadiansPerDegree;
        const double f = f0 + w * t;
        p.x += (vt * std::sin(f) - v0 * std::sin(f0)) / w + a * (std::cos(f) - std::cos(f0)) / (w * w);
        p.y += (v0 * std::cos(f0) - vt * std::cos(f)) / w + a * (std::sin(f) - std::sin(f0)) / (w * w);
        break;
    }
    }
    return p;
}

ReportMotion countsToSend(const SensorCounts& sent, HandPoint at) {
    ReportMotion motion;
    motion.dx = static_cast<int32_t>(static_cast<int64_t>(std::floor(at.x)) - sent.x);
    motion.dy = static_cast<int32_t>(static_cast<int64_t>(std::floor(at.y)) - sent.y);
    motion.known = true;
    return motion;
}

void markSent(SensorCounts& sent, ReportMotion motion) {
    sent.x += motion.dx;
    sent.y += motion.dy;
}
