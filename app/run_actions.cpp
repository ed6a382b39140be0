/*
 * Carries out run steps and a frame's dashboard requests by calling the functions in RunEffects,
 * with the caller's state updated between the engine reset and the delivery switch.
 */
#include "app/run_actions.h"

void applyRunStep(const RunStep& step, RunState& state, const RunEffects& effects) {
    if (step.resetEngine) {
        effects.resetEngine();
    }
    state = step.next;
    if (step.setsDelivery) {
        effects.setDelivery(step.deliveryOn);
    }
}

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
    // A negative index means no device was chosen; 0 is a valid choice.
    if (actions.chosenDevice >= 0) {
        effects.selectDevice(actions.chosenDevice);
    }
    if (!actions.openUrl.empty()) {
        effects.openUrl(actions.openUrl.c_str());
    }
}
