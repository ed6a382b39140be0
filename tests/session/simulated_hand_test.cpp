// The simulated hand: its path is the integral of the velocity it promises (speed, direction,
// sweeps, circles, a steady change of speed), and its sensor hands the mouse whole counts.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "session/simulated_hand.h"

namespace {

constexpr double kPi = 3.14159265358979323846;

HandOptions hand(double speed, double speedEnd, double directionDeg, HandPath path, double cycleSeconds) {
    HandOptions h;
    h.speed = speed;
    h.speedEnd = speedEnd;
    h.directionDeg = directionDeg;
    h.path = path;
    h.cycleSeconds = cycleSeconds;
    return h;
}

// The velocity the hand promises at `t`, in counts per second, written out apart from the code.
void velocity(const HandOptions& h, double t, double sessionSeconds, double& vx, double& vy) {
    const double end = h.speedEnd < 0 ? h.speed : h.speedEnd;
    const double speed = h.speed + (end - h.speed) * t / sessionSeconds;
    double heading = h.directionDeg * kPi / 180;
    double along = speed;
    if (h.path == HandPath::Sweeps) along = speed * std::sin(kPi * t / h.cycleSeconds);
    if (h.path == HandPath::Circles) heading += 2 * kPi * t / h.cycleSeconds;
    vx = along * std::cos(heading);
    vy = along * std::sin(heading);
}

}  // namespace

TEST(SimulatedHand, PathIsTheIntegralOfItsVelocity) {
    struct Case {
        std::string name;
        HandOptions hand;
    };
    const std::vector<Case> cases = {
        {"straight right", hand(500, -1, 0, HandPath::Straight, 0.5)},
        {"straight, 30 degrees, speeding up", hand(200, 3000, 30, HandPath::Straight, 0.5)},
        {"straight up-left, slowing to a stop", hand(4000, 0, 225, HandPath::Straight, 0.5)},
        {"sweeps along 10 degrees", hand(6000, -1, 10, HandPath::Sweeps, 0.4)},
        {"sweeps, slowing", hand(3000, 500, -60, HandPath::Sweeps, 0.3)},
        {"circles", hand(800, -1, 0, HandPath::Circles, 0.5)},
        {"circles from 100 degrees, speeding up", hand(1000, 9000, 100, HandPath::Circles, 0.35)},
    };
    constexpr double kSessionSeconds = 2;
    constexpr int kSteps = 200000;  // Simpson's rule: far finer than the path bends
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        double x = 0.5;
        double y = 0.5;
        const double dt = kSessionSeconds / kSteps;
        for (int i = 0; i < kSteps; ++i) {
            const double t = i * dt;
            double ax, ay, mx, my, bx, by;
            velocity(c.hand, t, kSessionSeconds, ax, ay);
            velocity(c.hand, t + dt / 2, kSessionSeconds, mx, my);
            velocity(c.hand, t + dt, kSessionSeconds, bx, by);
            x += dt / 6 * (ax + 4 * mx + bx);
            y += dt / 6 * (ay + 4 * my + by);
            if ((i + 1) % 10000 == 0) {
                const HandPoint p = handPosition(c.hand, t + dt, kSessionSeconds);
                ASSERT_NEAR(p.x, x, 1e-6) << "at " << t + dt << " s";
                ASSERT_NEAR(p.y, y, 1e-6) << "at " << t + dt << " s";
            }
        }
    }
}

TEST(SimulatedHand, AxesDiagonalsAndWholeCycles) {
    // Along an axis the other one never moves; at 45 degrees both move alike, to the bit.
    for (const double t : {0.0, 0.013, 0.5, 1.7, 3600.0}) {
        const HandPoint right = handPosition(hand(777, -1, 0, HandPath::Straight, 0.5), t, 4);
        EXPECT_EQ(right.y, 0.5);
        const HandPoint down = handPosition(hand(777, -1, 90, HandPath::Straight, 0.5), t, 4);
        EXPECT_EQ(down.x, 0.5);
        EXPECT_EQ(down.y, right.x);
        const HandPoint left = handPosition(hand(777, 5, 180, HandPath::Sweeps, 0.5), t, 4);
        EXPECT_EQ(left.y, 0.5);
        for (const double direction : {45.0, 135.0, 225.0, -45.0}) {
            const HandPoint d = handPosition(hand(566, 900, direction, HandPath::Straight, 0.5), t, 4);
            EXPECT_EQ(std::fabs(d.x - 0.5), std::fabs(d.y - 0.5)) << direction << " degrees at " << t;
        }
    }
    // A second at 1234 counts a second goes 1234 counts; a whole turn of a circle, and a sweep
    // there and back, end where they started.
    EXPECT_NEAR(handPosition(hand(1234, -1, 0, HandPath::Straight, 0.5), 1, 4).x, 1234.5, 1e-9);
    const HandPoint circle = handPosition(hand(3000, -1, 20, HandPath::Circles, 0.25), 0.25, 4);
    EXPECT_NEAR(circle.x, 0.5, 1e-9);
    EXPECT_NEAR(circle.y, 0.5, 1e-9);
    const HandPoint sweep = handPosition(hand(3000, -1, 20, HandPath::Sweeps, 0.25), 0.5, 4);
    EXPECT_NEAR(sweep.x, 0.5, 1e-9);
    EXPECT_NEAR(sweep.y, 0.5, 1e-9);
    // One sweep of top speed C over T seconds goes 2 C T / pi.
    EXPECT_NEAR(handPosition(hand(3000, -1, 0, HandPath::Sweeps, 0.25), 0.25, 4).x, 0.5 + 2 * 3000 * 0.25 / kPi, 1e-9);
}

TEST(SimulatedHand, SensorHandsOverTheWholeCountsCrossed) {
    struct Case {
        HandPoint at;
        SensorCounts sent;
        int32_t dx;
        int32_t dy;
    };
    const Case cases[] = {
        {{0.5, 0.5}, {0, 0}, 0, 0},     // the start: nothing
        {{0.999, 0.01}, {0, 0}, 0, 0},  // moved, but across no line
        {{1.0, 0.5}, {0, 0}, 1, 0},     // on the line is across it
        {{1.2, 1.7}, {0, 0}, 1, 1},     // a diagonal count
        {{-0.01, 0.5}, {0, 0}, -1, 0},  // the other way
        {{3.4, -2.5}, {1, 0}, 2, -3},   // counts left from beats not sent
        {{7.9, 4.2}, {7, 4}, 0, 0},     // all sent already
        {{6.99, 4.2}, {7, 4}, -1, 0},   // back across the line just sent
        {{1e9 + 0.5, 0.5}, {999999990, 0}, 10, 0},
    };
    for (const Case& c : cases) {
        const ReportMotion m = countsToSend(c.sent, c.at);
        EXPECT_TRUE(m.known);
        EXPECT_EQ(m.dx, c.dx) << c.at.x << " " << c.at.y;
        EXPECT_EQ(m.dy, c.dy) << c.at.x << " " << c.at.y;
        SensorCounts after = c.sent;
        markSent(after, m);
        const ReportMotion again = countsToSend(after, c.at);
        EXPECT_EQ(again.dx, 0);
        EXPECT_EQ(again.dy, 0);
    }
}
