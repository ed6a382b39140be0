/*
 * Decides what start, pause and reset do from the current state alone, returning a RunStep that
 * the caller carries out; nothing is changed here.
 */
#include "app/run_transitions.h"

namespace {

// A default step's next state is Idle, so the current state is copied in to keep it.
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
    step.resetEngine = (current != Idle);
    return step;
}
