/*
 * Thin forwarding to Direct3D and DXGI: each function hands back the HRESULT untouched, so telling
 * success, occlusion and loss apart stays with the caller.
 */
#include "app/graphics_calls.h"

// On success the three out-pointers carry references that the caller must release.
HRESULT createDeviceAndSwapChain(const D3D_FEATURE_LEVEL* levels, UINT levelCount, const DXGI_SWAP_CHAIN_DESC& desc,
                                 IDXGISwapChain** swapChain, ID3D11Device** device, ID3D11DeviceContext** context) {
    D3D_FEATURE_LEVEL obtained;  // not used
    return D3D11CreateDeviceAndSwapChain(nullptr, D3D_DRIVER_TYPE_HARDWARE, nullptr, 0, levels, levelCount,
                                         D3D11_SDK_VERSION, &desc, swapChain, device, &obtained, context);
}

// DXGI_PRESENT_TEST in flags asks for the status without showing a frame.
HRESULT presentSwapChain(IDXGISwapChain* swapChain, UINT syncInterval, UINT flags) {
    return swapChain->Present(syncInterval, flags);
}

HRESULT resizeSwapChainBuffers(IDXGISwapChain* swapChain, UINT width, UINT height) {
    // Buffer count 0 and DXGI_FORMAT_UNKNOWN keep both as they are.
    return swapChain->ResizeBuffers(0, width, height, DXGI_FORMAT_UNKNOWN, 0);
}
