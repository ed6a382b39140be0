#pragma once

#include <cstdint>

#include "app/notice.h"

// The two notices of the reports' motion. "移动太慢，读数受限" shows while the reading is
// motion-limited and stays until it has not been for kMotionLimitHoldSeconds, so a hand that
// speeds up for a moment does not make it flicker. "信号中断 N 毫秒" shows for
// kDropoutNoticeSeconds after a dropout, the newest one's length.
constexpr double kMotionLimitHoldSeconds = 2.0;
constexpr double kDropoutNoticeSeconds = 5.0;

struct MotionNoticeState {
    bool limitedShown = false;
    double clearSince = -1.0;  // GUI time the condition stopped holding; -1 while it holds
    double dropoutUntil = -1.0;
    int64_t dropoutMs = 0;
};

struct MotionNotices {
    Notice dropout;  // empty title: none
    Notice limited;
};

// One frame at GUI time `now`: `limited`, the reading is motion-limited now; `dropoutNs`, a
// dropout since the last frame (0: none).
MotionNotices stepMotionNotices(MotionNoticeState& state, double now, bool limited, int64_t dropoutNs);
