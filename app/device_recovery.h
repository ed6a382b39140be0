#pragma once

#include <cstdint>

// What the frame loop does after the graphics device is lost (a driver update, a GPU reset, a
// remote-desktop switch): plain rules over a millisecond clock, without Direct3D, so they are
// tested directly. The loop releases every Direct3D object at the loss, creates them again at
// once and then every 500 ms, waits between attempts without spinning, and gives up 10 s after
// the loss if no frame has been shown since.

constexpr uint64_t kRecreateIntervalMs = 500;
constexpr uint64_t kRecoveryLimitMs = 10000;

// The two results of Present and ResizeBuffers that mean the device is gone.
constexpr int32_t kDeviceRemoved = static_cast<int32_t>(0x887A0005);  // DXGI_ERROR_DEVICE_REMOVED
constexpr int32_t kDeviceReset = static_cast<int32_t>(0x887A0007);    // DXGI_ERROR_DEVICE_RESET
constexpr int32_t kStatusOccluded = 0x087A0001;                       // DXGI_STATUS_OCCLUDED

enum class PresentOutcome { Shown, Occluded, DeviceLost };

// A result of Present (or of ResizeBuffers, which never reports occlusion) as the loop sees it;
// any other failure is not acted on, as before.
PresentOutcome classifyPresentResult(int32_t result);

enum class DevicePhase {
    Healthy,    // drawing
    Lost,       // no Direct3D object exists; waiting for the next attempt to create them
    Recreated,  // created again; the episode ends with the first frame shown
};

struct DeviceRecovery {
    DevicePhase phase = DevicePhase::Healthy;
    uint64_t lostAtMs = 0;       // the first loss of the episode
    uint64_t nextAttemptMs = 0;  // when the next creation may be tried
    int attempts = 0;            // creations tried in this episode
};

enum class RecoveryAction {
    Draw,      // healthy or recreated: run a frame
    Wait,      // sleep up to waitMs, still pumping messages
    Recreate,  // create device, swap chain and render target now
    GiveUp,    // end as a failed start-up does
};

struct RecoveryStep {
    RecoveryAction action = RecoveryAction::Draw;
    uint32_t waitMs = 0;
};

// A loss reported at nowMs. The first one starts the episode and allows an attempt at once; a
// loss right after a re-creation (within its 500 ms slot) keeps the episode's start and waits
// for the next slot, so a device that is lost again on every frame is not recreated in a tight
// loop. A recreated device that outlived its slot without a frame shown (a minimised window)
// starts a new episode when it is lost.
void noteDeviceLost(DeviceRecovery& recovery, uint64_t nowMs);

// What the loop does in this pass.
RecoveryStep nextRecoveryStep(const DeviceRecovery& recovery, uint64_t nowMs);

// Records an attempt made at nowMs and whether the objects could be created.
void noteRecreateAttempt(DeviceRecovery& recovery, uint64_t nowMs, bool created);

// A frame has been shown (or reported occluded, which the device needs to be working for).
// True when this ends a loss episode: the device has recovered.
bool noteFrameShown(DeviceRecovery& recovery);
