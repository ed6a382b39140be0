#include "app/run_state_machine.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

enum class Event { Start, Pause, Reset };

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
    {Idle, Event::Start, Running, true, true, true},       {Paused, Event::Start, Running, false, true, true},
    {Running, Event::Start, Running, false, false, false}, {Running, Event::Pause, Paused, false, true, false},
    {Idle, Event::Pause, Idle, false, false, false},       {Paused, Event::Pause, Paused, false, false, false},
    {Running, Event::Reset, Running, true, false, false},  {Paused, Event::Reset, Paused, true, false, false},
    {Idle, Event::Reset, Idle, false, false, false},
};

TEST(RunTransitions, EveryStateAndEvent) {
    for (const TransitionCase& c : kTransitions) {
        SCOPED_TRACE("from " + std::to_string(c.from) + " event " + std::to_string(static_cast<int>(c.event)));
        const RunStep step = stepFor(c.event, c.from);
        EXPECT_EQ(step.next, c.to);
        EXPECT_EQ(step.resetEngine, c.resetEngine);
        EXPECT_EQ(step.setsDelivery, c.setsDelivery);
        if (c.setsDelivery) {
            EXPECT_EQ(step.deliveryOn, c.deliveryOn);
        }
    }
}

// Every side effect run control's code asks for, in order, as text.
std::vector<std::string> seenEffects;

const RunEffects kRecordingEffects = {
    [] { seenEffects.push_back("reset engine"); },
    [](bool on) { seenEffects.push_back(on ? "delivery on" : "delivery off"); },
    [](int32_t index) { seenEffects.push_back("device " + std::to_string(index)); },
    [](const char* url) { seenEffects.push_back(std::string("open ") + url); },
};

// Presses keys through run control's own step application and counts what it did, so that
// sequences of key presses can be checked as a user would make them.
struct Recorder {
    RunState state = Idle;
    int engineResets = 0;
    std::vector<bool> deliverySwitches;

    Recorder() { seenEffects.clear(); }

    void press(Event event) {
        seenEffects.clear();
        applyRunStep(stepFor(event, state), state, kRecordingEffects);
        for (const std::string& effect : seenEffects) {
            if (effect == "reset engine") ++engineResets;
            if (effect == "delivery on") deliverySwitches.push_back(true);
            if (effect == "delivery off") deliverySwitches.push_back(false);
        }
    }
};

// A step's effects come in its field order: the engine reset before the delivery switch, and
// the state already changed for both.
TEST(RunTransitions, StepAppliesResetThenStateThenDelivery) {
    RunState state = Idle;
    seenEffects.clear();
    applyRunStep(startStep(state), state, kRecordingEffects);
    EXPECT_EQ(state, Running);
    EXPECT_EQ(seenEffects, std::vector<std::string>({"reset engine", "delivery on"}));
}

// One frame may carry every request: they are applied start, pause, reset, device, link, each
// from the state the one before left.
TEST(RunActions, AFrameRequestsApplyInOrder) {
    struct Case {
        const char* name;
        RunState from;
        DashboardActions actions;
        RunState to;
        std::vector<std::string> effects;
    };
    DashboardActions all;
    all.startRequested = all.pauseRequested = all.resetRequested = true;
    all.chosenDevice = 2;
    all.openUrl = "https://maker.example/";
    DashboardActions startAndPause;
    startAndPause.startRequested = startAndPause.pauseRequested = true;
    DashboardActions pauseAndReset;
    pauseAndReset.pauseRequested = pauseAndReset.resetRequested = true;
    DashboardActions resetAndStart;  // reset comes after start, whatever the order of the clicks
    resetAndStart.resetRequested = resetAndStart.startRequested = true;
    DashboardActions deviceOnly;
    deviceOnly.chosenDevice = 0;
    const Case cases[] = {
        {"everything from idle",
         Idle,
         all,
         Paused,
         {"reset engine", "delivery on", "delivery off", "reset engine", "device 2", "open https://maker.example/"}},
        {"start and pause while paused", Paused, startAndPause, Paused, {"delivery on", "delivery off"}},
        {"pause and reset while idle", Idle, pauseAndReset, Idle, {}},
        {"reset and start while idle", Idle, resetAndStart, Running, {"reset engine", "delivery on", "reset engine"}},
        {"device 0 while running", Running, deviceOnly, Running, {"device 0"}},
        {"nothing", Running, DashboardActions{}, Running, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RunState state = c.from;
        seenEffects.clear();
        applyDashboardActions(c.actions, state, kRecordingEffects);
        EXPECT_EQ(state, c.to);
        EXPECT_EQ(seenEffects, c.effects);
    }
}

// Key presses as a user makes them, one after another: the state, the engine resets and the
// delivery switches they leave.
TEST(RunTransitions, SequencesOfKeyPresses) {
    struct Case {
        const char* name;
        std::vector<Event> presses;
        RunState state;
        int engineResets;
        std::vector<bool> deliverySwitches;
    };
    const Case cases[] = {
        {"a second start does nothing", {Event::Start, Event::Start}, Running, 1, {true}},
        {"continuing after a pause keeps the statistics",
         {Event::Start, Event::Pause, Event::Start},
         Running,
         1,
         {true, false, true}},
        {"a reset while paused stays paused", {Event::Start, Event::Pause, Event::Reset}, Paused, 2, {true, false}},
        {"the start after a reset while paused does not reset again",
         {Event::Start, Event::Pause, Event::Reset, Event::Start},
         Running,
         2,
         {true, false, true}},
        {"nothing happens before the first start", {Event::Reset, Event::Pause}, Idle, 0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Recorder r;
        for (Event e : c.presses) r.press(e);
        EXPECT_EQ(r.state, c.state);
        EXPECT_EQ(r.engineResets, c.engineResets);
        EXPECT_EQ(r.deliverySwitches, c.deliverySwitches);
    }
}

TEST(RunTransitions, NeverReturnsToIdle) {
    const Event events[] = {Event::Start, Event::Pause, Event::Reset};
    for (RunState from : {Running, Paused}) {
        for (Event e : events) {
            EXPECT_NE(stepFor(e, from).next, Idle);
        }
    }
}

}  // namespace
