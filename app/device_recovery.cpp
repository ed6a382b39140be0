#include "app/device_recovery.h"

PresentOutcome classifyPresentResult(int32_t result) {
    if (result == kDeviceRemoved || result == kDeviceReset) return PresentOutcome::DeviceLost;
    if (result == kStatusOccluded) return PresentOutcome::Occluded;
    return PresentOutcome::Shown;
}

void noteDeviceLost(DeviceRecovery& recovery, uint64_t nowMs) {
    // A device recreated but lost again within its retry slot (on its first frame) belongs to
    // the same episode: it waits for the slot, and the episode's 10 s keep running. One that
    // lasted the slot without showing a frame (the window was minimised meanwhile) has worked:
    // losing it is a loss of its own, with its own 10 s and an attempt at once.
    const bool lostRightAfterRecreation = recovery.phase == DevicePhase::Recreated && nowMs < recovery.nextAttemptMs;
    if (recovery.phase != DevicePhase::Lost && !lostRightAfterRecreation) {
        recovery.lostAtMs = nowMs;
        recovery.nextAttemptMs = nowMs;
        recovery.attempts = 0;
    }
    recovery.phase = DevicePhase::Lost;
}

RecoveryStep nextRecoveryStep(const DeviceRecovery& recovery, uint64_t nowMs) {
    RecoveryStep step;
    if (recovery.phase != DevicePhase::Lost) return step;
    if (nowMs - recovery.lostAtMs >= kRecoveryLimitMs) {
        step.action = RecoveryAction::GiveUp;
        return step;
    }
    if (nowMs >= recovery.nextAttemptMs) {
        step.action = RecoveryAction::Recreate;
        return step;
    }
    step.action = RecoveryAction::Wait;
    step.waitMs = static_cast<uint32_t>(recovery.nextAttemptMs - nowMs);
    return step;
}

void noteRecreateAttempt(DeviceRecovery& recovery, uint64_t nowMs, bool created) {
    ++recovery.attempts;
    recovery.nextAttemptMs = nowMs + kRecreateIntervalMs;
    recovery.phase = created ? DevicePhase::Recreated : DevicePhase::Lost;
}

bool noteFrameShown(DeviceRecovery& recovery) {
    if (recovery.phase != DevicePhase::Recreated) return false;
    recovery.phase = DevicePhase::Healthy;
    return true;
}
