/*
 * Steps one caller-held state per frame: coalesced reports raise the notice, and an unbroken
 * stretch of foreground time replaces it with the remark about the figures, if they still include
 * background readings.
 */
#include "app/background_notice.h"

BackgroundNoticeKind stepBackgroundNotice(BackgroundNoticeState& state, double now, bool coalesced) {
    if (coalesced) {
        state.shown = true;
        state.included = true;
        state.foregroundSince = -1.0;
        return BackgroundNoticeKind::InBackground;
    }
    if (state.shown) {
        // Only the first foreground frame sets the mark: from 10.0, the notice holds until a frame
        // at 13.0 or later.
        if (state.foregroundSince < 0.0) state.foregroundSince = now;
        if (now - state.foregroundSince < kBackgroundNoticeHoldSeconds) return BackgroundNoticeKind::InBackground;
        state.shown = false;
        state.foregroundSince = -1.0;
    }
    return state.included ? BackgroundNoticeKind::FiguresIncluded : BackgroundNoticeKind::None;
}

void clearBackgroundFigures(BackgroundNoticeState& state) {
    state.included = false;
    // A notice still on screen stays for its hold: the system still coalesces what arrives.
}
