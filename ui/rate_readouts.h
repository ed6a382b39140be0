#pragma once

#include <imgui.h>

#include "engine/rate_snapshot.h"
#include "ui/dashboard.h"
#include "ui/dashboard_layout.h"
#include "ui/dashboard_state.h"

// The displayed rate follows the measured one at most every 0.25 s so that the number stays
// readable; a rate of 0 is shown at once.
void updateHeldRate(float& heldRateHz, double& heldAt, float currentHz, double now);

// Held rate against the target (the target is never 0).
float achievementOf(float heldRateHz, float targetHz);

// The figures are coloured only while a test runs and a rate is held.
bool isLive(RunState runState, float heldRateHz);

// Bad below 0.7, Warn below 0.95, Good from there on; each limit belongs to the upper grade.
ImU32 gradeColour(float achievement);

// What the current-rate card and the achievement gauge both show, worked out once per frame.
struct RateReadout {
    float heldRateHz;
    float targetHz;
    float achievement;  // heldRateHz / targetHz
    bool live;          // coloured by grade
};

// Takes this frame's rate into the held rate of `state` (updateHeldRate) and derives the rest.
// Called once in a frame that draws the cards; frames without cards leave the held rate alone.
RateReadout takeRateReadout(DashboardState& state, float currentHz, RunState runState, float targetHz, double now);

// Where the big number goes in the current-rate card: a slot four digits wide, left of "Hz".
// Needs a GUI frame (the digits are measured).
CardRect currentRateDigitSlot(const CardRect& card, float scale);

// The line of a statistics card's value, up to the card's right edge.
CardRect statisticValueArea(const CardRect& card, float scale);

// The big number with "Hz" and the target line below it.
void drawCurrentRateCard(ImDrawList* drawList, const CardRect& card, const RateReadout& readout, float scale);

// Highest, lowest and average rate since the test began.
void drawStatisticsCards(ImDrawList* drawList, const CardRect (&cards)[3], const RateSnapshot& stats, float scale);
