/*
 * Checks the run control's transition functions, first one by one against a table and then as
 * sequences of key presses. stepFor picks the function for an event, and the RunStep it returns
 * names the next state and the side effects wanted. Recorder carries the state from one press to
 * the next and tallies those effects, so a sequence test can check what several steps add up to.
 */
#include "app/run_transitions.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

enum class Event { Start, Pause, Reset };

// The switch covers the three events; the return after it serves a value outside the enum and
// keeps a path without a result from arising.
RunStep stepFor(Event event, RunState state) {
    switch (event) {
    case Event::Start:
        return startStep(state);
    case Event::Pause:
        return pauseStep(state);
    case Event::Reset:
        return resetStep(state);
    }
    return RunStep{};
}

// deliveryOn counts where setsDelivery is true. Pausing while running expects setsDelivery true
// and deliveryOn false, which is a switch to off, whereas two false values mean that delivery is
// left as it was.
struct TransitionCase {
    RunState from;
    Event event;
    RunState to;
    bool resetEngine;
    bool setsDelivery;
    bool deliveryOn;
};

// Every state against every event.
const TransitionCase kTransitions[] = {
    {Idle, Event::Start, Running, true, true, true},
    {Paused, Event::Start, Running, false, true, true},
    {Running, Event::Start, Running, false, false, false},
    {Running, Event::Pause, Paused, false, true, false},
    {Idle, Event::Pause, Idle, false, false, false},
    {Paused, Event::Pause, Paused, false, false, false},
    {Running, Event::Reset, Running, true, false, false},
    {Paused, Event::Reset, Paused, true, false, false},
    {Idle, Event::Reset, Idle, false, false, false},
};

TEST(RunTransitions, EveryStateAndEvent) {
    for (const TransitionCase& c : kTransitions) {
        SCOPED_TRACE("from " + std::to_string(c.from) + " event " +
                     std::to_string(static_cast<int>(c.event)));
        const RunStep step = stepFor(c.event, c.from);
        EXPECT_EQ(step.next, c.to);
        EXPECT_EQ(step.resetEngine, c.resetEngine);
        EXPECT_EQ(step.setsDelivery, c.setsDelivery);
        // A step that leaves delivery alone may hold either value in deliveryOn, so it is not
        // compared.
        if (c.setsDelivery) {
            EXPECT_EQ(step.deliveryOn, c.deliveryOn);
        }
    }
}

// Replays events the way run control applies them and records the side effects, so that
// sequences of key presses can be checked as a user would make them.
struct Recorder {
    RunState state = Idle;
    int engineResets = 0;
    std::vector<bool> deliverySwitches;

    // The step is worked out from the state before the press, and the state moves on afterwards,
    // so the next press starts from this one's result.
    void press(Event event) {
        const RunStep step = stepFor(event, state);
        if (step.resetEngine) {
            ++engineResets;
        }
        state = step.next;
        if (step.setsDelivery) {
            deliverySwitches.push_back(step.deliveryOn);
        }
    }
};

TEST(RunTransitions, SecondStartDoesNothing) {
    Recorder r;
    r.press(Event::Start);
    r.press(Event::Start);
    EXPECT_EQ(r.state, Running);
    EXPECT_EQ(r.engineResets, 1);
    EXPECT_EQ(r.deliverySwitches, std::vector<bool>({true}));
}

// The single reset comes from the first start, out of Idle. A start out of Paused switches
// delivery back on without a reset.
TEST(RunTransitions, ContinueAfterPauseKeepsStatistics) {
    Recorder r;
    r.press(Event::Start);
    r.press(Event::Pause);
    r.press(Event::Start);
    EXPECT_EQ(r.state, Running);
    EXPECT_EQ(r.engineResets, 1);
    EXPECT_EQ(r.deliverySwitches, std::vector<bool>({true, false, true}));
}

// The resets add up as 1 for the start from Idle and 2 for the reset while paused; the last start
// finds Paused, not Idle, and adds none.
TEST(RunTransitions, ResetWhilePausedStaysPausedAndNextStartDoesNotResetAgain) {
    Recorder r;
    r.press(Event::Start);
    r.press(Event::Pause);
    r.press(Event::Reset);
    EXPECT_EQ(r.state, Paused);
    EXPECT_EQ(r.engineResets, 2);
    r.press(Event::Start);
    EXPECT_EQ(r.state, Running);
    EXPECT_EQ(r.engineResets, 2);
}

TEST(RunTransitions, NothingHappensBeforeTheFirstStart) {
    Recorder r;
    r.press(Event::Reset);
    r.press(Event::Pause);
    EXPECT_EQ(r.state, Idle);
    EXPECT_EQ(r.engineResets, 0);
    EXPECT_TRUE(r.deliverySwitches.empty());
}

// Idle is left out of the starting states because pause and reset keep it there.
TEST(RunTransitions, NeverReturnsToIdle) {
    const Event events[] = {Event::Start, Event::Pause, Event::Reset};
    for (RunState from : {Running, Paused}) {
        for (Event e : events) {
            EXPECT_NE(stepFor(e, from).next, Idle);
        }
    }
}

}  // namespace
