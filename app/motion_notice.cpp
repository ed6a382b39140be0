/*
 * Turns the frame's motion-limited flag and any new dropout into two notices, keeping their timing
 * in the caller's MotionNoticeState.
 */
#include "app/motion_notice.h"

#include <string>

namespace {

const char* const kLimitedTitle = "移动太慢，读数受限";
const char* const kLimitedDetail = "高回报率需要更快的移动：请快速画圈移动鼠标，或提高 DPI。";

constexpr int64_t kNsPerMs = 1'000'000;

}  // namespace

MotionNotices stepMotionNotices(MotionNoticeState& state, double now, bool limited, int64_t dropoutNs) {
    MotionNotices notices;
    if (dropoutNs > 0) {
        state.dropoutUntil = now + kDropoutNoticeSeconds;
        // Rounded to the nearest millisecond: 12,600,000 ns becomes 13,100,000 / 1,000,000 = 13.
        state.dropoutMs = (dropoutNs + kNsPerMs / 2) / kNsPerMs;
    }
    if (now < state.dropoutUntil) {
        notices.dropout.title = "信号中断 " + std::to_string(state.dropoutMs) + " 毫秒";
    }

    if (limited) {
        state.limitedShown = true;
        state.clearSince = -1.0;
    } else if (state.limitedShown) {
        // Stamped only on the first clear frame; a limited frame sets it back to -1, so the hold
        // must pass without interruption.
        if (state.clearSince < 0.0) state.clearSince = now;
        if (now - state.clearSince >= kMotionLimitHoldSeconds) {
            state.limitedShown = false;
            state.clearSince = -1.0;
        }
    }
    if (state.limitedShown) {
        notices.limited.title = kLimitedTitle;
        notices.limited.detail = kLimitedDetail;
    }
    return notices;
}
