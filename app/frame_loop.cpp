#include "app/frame_loop.h"

#include "diag/debug_log.h"

namespace {

void onDeviceLost(FrameLoopCalls& calls, DeviceRecovery& recovery, bool& occluded) {
    calls.dropGraphics();
    noteDeviceLost(recovery, calls.nowMs());
    occluded = false;
}

}  // namespace

bool runFrameLoop(FrameLoopCalls& calls) {
    DeviceRecovery recovery;
    bool occluded = false;
    for (;;) {
        if (!calls.pumpMessages()) {
            return true;
        }
        const RecoveryStep step = nextRecoveryStep(recovery, calls.nowMs());
        if (step.action == RecoveryAction::GiveUp) {
            debugLog("graphics device not recovered: %d attempts in %llu ms", recovery.attempts,
                     static_cast<unsigned long long>(calls.nowMs() - recovery.lostAtMs));
            return false;
        }
        if (step.action == RecoveryAction::Wait) {
            // Any message ends the wait early, so the window keeps answering meanwhile.
            calls.waitForMessages(step.waitMs);
            continue;
        }
        if (step.action == RecoveryAction::Recreate) {
            // The slot counts from when the attempt began, however long the creation takes.
            const uint64_t attemptMs = calls.nowMs();
            const bool created = calls.recreateGraphics();
            noteRecreateAttempt(recovery, attemptMs, created);
            continue;
        }

        // Occlusion ends as soon as a test presentation no longer reports it, so drawing
        // resumes by itself when the window becomes visible again.
        if (occluded) {
            const PresentOutcome test = calls.testPresent();
            if (test == PresentOutcome::DeviceLost) {
                onDeviceLost(calls, recovery, occluded);
                continue;
            }
            occluded = test == PresentOutcome::Occluded;
        }
        if (occluded || calls.minimised()) {
            calls.idle();
            continue;
        }
        if (calls.applyPendingResize() == PresentOutcome::DeviceLost) {
            onDeviceLost(calls, recovery, occluded);
            continue;
        }

        // A lost device fails Present at once instead of waiting for the vertical blank:
        // acting on it is what keeps the loop from spinning.
        const PresentOutcome presented = calls.drawFrame();
        if (presented == PresentOutcome::DeviceLost) {
            onDeviceLost(calls, recovery, occluded);
            continue;
        }
        occluded = presented == PresentOutcome::Occluded;
        if (noteFrameShown(recovery)) {
            debugLog("graphics device recovered: %d attempts in %llu ms", recovery.attempts,
                     static_cast<unsigned long long>(calls.nowMs() - recovery.lostAtMs));
        }
    }
}
