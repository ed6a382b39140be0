#include "app/device_recovery.h"

PresentOutcome classifyPresentResult(int32_t result) {
    if (result == kDeviceRemoved || result == kDeviceReset) return PresentOutcome::DeviceLost;
    if (result == kStatusOccluded) return PresentOutcome::Occluded;
    return PresentOutcome::Shown;
}

void noteDeviceLost(DeviceRecovery& recovery, uint64_t nowMs) {
    if (recovery.phase == DevicePhase::Healthy) {
        recovery.lostAtMs = nowMs;
        recovery.nextAttemptMs = nowMs;
        recovery.attempts = 0;
    }
    // In the Recreated phase nextAttemptMs already lies 500 ms after the last attempt.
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
