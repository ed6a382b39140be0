#pragma once

#include <windows.h>
#include <d3d11.h>

#include "app/device_recovery.h"

struct ImDrawData;

// The main window's Direct3D 11 device, immediate context, swap chain and the view of back
// buffer 0. Main thread only.

// Creates device, context and swap chain in one call and keeps DXGI's Alt+Enter away from the
// window; false when the creation fails (what exists is left for releaseGraphics).
bool createGraphics(HWND window);
// Obtains back buffer 0 and makes the render-target view of it; leaves none when it cannot.
void createRenderTarget();
void releaseRenderTarget();
// Leaves full screen if the swap chain is in it (DXGI does not allow releasing it there), then
// releases the view, the swap chain, the context and the device, in that order.
void releaseGraphics();

bool hasRenderTarget();
// Resizes the swap chain's buffers, keeping their count and format, and remakes the view.
// DeviceLost when the resize reports the device gone; otherwise Shown.
PresentOutcome resizeGraphics(UINT width, UINT height);
// Clears the back buffer and renders the draw data; without a view, nothing is bound or drawn.
void renderFrame(ImDrawData* drawData);
// Presents at the next vertical blank.
PresentOutcome presentFrame();
// A presentation test that draws nothing: Occluded while the window is still covered.
PresentOutcome testPresent();

// The call that last reported the device lost, its result and the device's removal reason.
struct DeviceLoss {
    const char* call = "";
    HRESULT result = S_OK;
    HRESULT reason = S_OK;
};
DeviceLoss lastDeviceLoss();

ID3D11Device* graphicsDevice();
ID3D11DeviceContext* graphicsContext();
