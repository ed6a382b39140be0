#pragma once

#include <windows.h>
#include <d3d11.h>

struct ImDrawData;

// The main window's Direct3D 11 device, immediate context, swap chain and the view of back
// buffer 0. Main thread only.

// Creates device, context and swap chain in one call; false when the call fails.
bool createGraphics(HWND window);
// Obtains back buffer 0 and makes the render-target view of it; leaves none when it cannot.
void createRenderTarget();
void releaseRenderTarget();
// Releases the view, the swap chain, the context and the device, in that order.
void releaseGraphics();

bool hasRenderTarget();
// Resizes the swap chain's buffers, keeping their count and format, and remakes the view.
void resizeGraphics(UINT width, UINT height);
// Clears the back buffer and renders the draw data; without a view, nothing is bound or drawn.
void renderFrame(ImDrawData* drawData);
// Presents at the next vertical blank; true when the system reports the window occluded.
bool presentFrame();
// A presentation test that draws nothing: true while the window is still occluded.
bool stillOccluded();

ID3D11Device* graphicsDevice();
ID3D11DeviceContext* graphicsContext();
