/*
 * Decides start, pause and reset as RunStep values and carries them out through RunEffects. The
 * step functions are pure, so applyRunStep is where the state changes and the effects run, and a
 * request that has no meaning in the current state becomes a step that changes nothing.
 */
#include "app/run_state_machine.h"

namespace {

RunStep unchanged(RunState current) {
    RunStep step;
    step.next = current;
    return step;
}

}  // namespace

RunStep startStep(RunState current) {
    RunStep step = unchanged(current);
    if (current == Running) {
        return step;
    }
    // Only the very first start clears the engine: a continue keeps the running statistics.
    step.resetEngine = (current == Idle);
    step.next = Running;
    step.setsDelivery = true;
    step.deliveryOn = true;
    return step;
}

RunStep pauseStep(RunState current) {
    RunStep step = unchanged(current);
    if (current == Running) {
        step.next = Paused;
        step.setsDelivery = true;
        step.deliveryOn = false;
    }
    return step;
}

RunStep resetStep(RunState current) {
    RunStep step = unchanged(current);
    // Delivery is left alone: a reset while Running keeps measuring, and one while Paused stays
    // paused.
    step.resetEngine = (current != Idle);
    return step;
}

void applyRunStep(const RunStep& step, RunState& state, const RunEffects& effects) {
    if (step.resetEngine) {
        effects.resetEngine();
    }
    state = step.next;
    if (step.setsDelivery) {
        effects.setDelivery(step.deliveryOn);
    }
}

// Start and pause together from Idle reset the engine, switch delivery on, then off, and end in
// Paused.
void applyDashboardActions(const DashboardActions& actions, RunState& state, const RunEffects& effects) {
    if (actions.startRequested) {
        applyRunStep(startStep(state), state, effects);
    }
    if (actions.pauseRequested) {
        applyRunStep(pauseStep(state), state, effects);
    }
    if (actions.resetRequested) {
        applyRunStep(resetStep(state), state, effects);
    }
    if (actions.chosenDevice >= 0) {
        effects.selectDevice(actions.chosenDevice);
    }
    if (!actions.openUrl.empty()) {
        effects.openUrl(actions.openUrl.c_str());
    }
}
