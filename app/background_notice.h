#pragma once

// How long the background notice stays, and what replaces it. Once shown it stays until the
// reports have come in the foreground for kBackgroundNoticeHoldSeconds, so a quick glance away
// and back does not make it flicker; when it leaves, the readings taken in the background are
// still part of the lowest and average rate, and the dashboard says so until a reset or a new
// test clears them.

constexpr double kBackgroundNoticeHoldSeconds = 3.0;

enum class BackgroundNoticeKind {
    None,
    InBackground,     // the readings are coalesced now (or were, less than the hold ago)
    FiguresIncluded,  // the figures still hold readings from the background
};

struct BackgroundNoticeState {
    bool shown = false;
    double foregroundSince = -1.0;  // GUI time the coalesced readings stopped; -1 while they last
    bool included = false;          // background readings are in the figures
};

// One frame at GUI time `now`; `coalesced`: the background notice's condition holds now.
BackgroundNoticeKind stepBackgroundNotice(BackgroundNoticeState& state, double now, bool coalesced);

// The figures were cleared (a reset, a new test): nothing of the background is left in them.
void clearBackgroundFigures(BackgroundNoticeState& state);
