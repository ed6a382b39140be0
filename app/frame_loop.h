#pragma once

#include <cstdint>

#include "app/device_recovery.h"

// The main window's frame loop: what it does in each pass (messages, device-loss recovery,
// occlusion, the minimised window, a pending resize, one frame), over the calls below. The
// program passes the Win32 and Direct3D ones (app/main.cpp); the tests pass a simulated window
// and device and drive this same loop.
class FrameLoopCalls {
public:
    virtual ~FrameLoopCalls() = default;

    // Handles the queued messages; false once the program should end (WM_QUIT, Escape).
    virtual bool pumpMessages() = 0;
    // A millisecond clock (GetTickCount64).
    virtual uint64_t nowMs() = 0;
    // Waits up to ms for a message, returning early when one comes (not spinning).
    virtual void waitForMessages(uint32_t ms) = 0;
    // The pause between passes while nothing is drawn (minimised or covered).
    virtual void idle() = 0;

    // Creates device, swap chain, render target and the GUI renderer's objects; false when the
    // device cannot be created (nothing is left half made).
    virtual bool recreateGraphics() = 0;
    // Logs the loss the last call reported and releases every Direct3D object.
    virtual void dropGraphics() = 0;
    // A presentation that draws nothing: Occluded while the window is still covered.
    virtual PresentOutcome testPresent() = 0;
    virtual bool minimised() = 0;
    // Applies a resize the window asked for, if any (DeviceLost when it reports the device gone).
    virtual PresentOutcome applyPendingResize() = 0;
    // Draws and presents one frame of the dashboard.
    virtual PresentOutcome drawFrame() = 0;
};

// Runs until the program should end (true) or the graphics device was lost and could not be
// made to work again in time (false). The recovery lines of the diagnostic log are written here.
bool runFrameLoop(FrameLoopCalls& calls);
