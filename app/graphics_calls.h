#pragma once

#include <windows.h>
#include <d3d11.h>
#include <dxgi.h>

// The Direct3D calls whose results the frame loop acts on, kept behind one seam: Corvelle.exe
// links graphics_calls.cpp, which only forwards them; the device-loss test build of the same
// program links a version that reports a lost device or a failed creation on request.

// D3D11CreateDeviceAndSwapChain on the default adapter with a hardware driver and no flags.
HRESULT createDeviceAndSwapChain(const D3D_FEATURE_LEVEL* levels, UINT levelCount, const DXGI_SWAP_CHAIN_DESC& desc,
                                 IDXGISwapChain** swapChain, ID3D11Device** device, ID3D11DeviceContext** context);
HRESULT presentSwapChain(IDXGISwapChain* swapChain, UINT syncInterval, UINT flags);
HRESULT resizeSwapChainBuffers(IDXGISwapChain* swapChain, UINT width, UINT height);
