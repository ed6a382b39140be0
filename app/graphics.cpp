#include "app/graphics.h"

#include <d3d11.h>
#include <dxgi.h>

#include "imgui_impl_dx11.h"

namespace {

ID3D11Device* device = nullptr;
ID3D11DeviceContext* deviceContext = nullptr;
IDXGISwapChain* swapChain = nullptr;
ID3D11RenderTargetView* renderTargetView = nullptr;

// The theme's window background, so that nothing flashes before the dashboard covers it.
const float kClearColour[4] = {0.055f, 0.059f, 0.067f, 1.0f};

template <typename T>
void releaseIfPresent(T*& object) {
    if (object != nullptr) {
        object->Release();
        object = nullptr;
    }
}

}  // namespace

bool createGraphics(HWND window) {
    DXGI_SWAP_CHAIN_DESC desc = {};
    desc.BufferDesc.Width = 0;  // taken from the window
    desc.BufferDesc.Height = 0;
    desc.BufferDesc.RefreshRate.Numerator = 60;
    desc.BufferDesc.RefreshRate.Denominator = 1;
    desc.BufferDesc.Format = DXGI_FORMAT_R8G8B8A8_UNORM;
    desc.BufferDesc.ScanlineOrdering = DXGI_MODE_SCANLINE_ORDER_UNSPECIFIED;
    desc.BufferDesc.Scaling = DXGI_MODE_SCALING_UNSPECIFIED;
    desc.SampleDesc.Count = 1;
    desc.SampleDesc.Quality = 0;
    desc.BufferUsage = DXGI_USAGE_RENDER_TARGET_OUTPUT;
    desc.BufferCount = 2;
    desc.OutputWindow = window;
    desc.Windowed = TRUE;
    desc.SwapEffect = DXGI_SWAP_EFFECT_DISCARD;
    desc.Flags = DXGI_SWAP_CHAIN_FLAG_ALLOW_MODE_SWITCH;

    const D3D_FEATURE_LEVEL levels[2] = {D3D_FEATURE_LEVEL_11_0, D3D_FEATURE_LEVEL_10_0};
    D3D_FEATURE_LEVEL obtained;
    const HRESULT result = D3D11CreateDeviceAndSwapChain(
        nullptr, D3D_DRIVER_TYPE_HARDWARE, nullptr, 0, levels, 2, D3D11_SDK_VERSION, &desc,
        &swapChain, &device, &obtained, &deviceContext);
    return SUCCEEDED(result);
}

void createRenderTarget() {
    if (swapChain == nullptr || device == nullptr) {
        return;
    }
    ID3D11Texture2D* backBuffer = nullptr;
    const HRESULT result = swapChain->GetBuffer(0, __uuidof(ID3D11Texture2D),
                                                reinterpret_cast<void**>(&backBuffer));
    if (FAILED(result) || backBuffer == nullptr) {
        return;
    }
    device->CreateRenderTargetView(backBuffer, nullptr, &renderTargetView);
    backBuffer->Release();
}

void releaseRenderTarget() {
    releaseIfPresent(renderTargetView);
}

void releaseGraphics() {
    releaseIfPresent(renderTargetView);
    releaseIfPresent(swapChain);
    releaseIfPresent(deviceContext);
    releaseIfPresent(device);
}

bool hasRenderTarget() {
    return renderTargetView != nullptr;
}

void resizeGraphics(UINT width, UINT height) {
    releaseRenderTarget();
    swapChain->ResizeBuffers(0, width, height, DXGI_FORMAT_UNKNOWN, 0);
    createRenderTarget();
}

void renderFrame(ImDrawData* drawData) {
    if (renderTargetView == nullptr) {
        return;
    }
    deviceContext->OMSetRenderTargets(1, &renderTargetView, nullptr);
    deviceContext->ClearRenderTargetView(renderTargetView, kClearColour);
    ImGui_ImplDX11_RenderDrawData(drawData);
}

bool presentFrame() {
    return swapChain->Present(1, 0) == DXGI_STATUS_OCCLUDED;
}

bool stillOccluded() {
    return swapChain->Present(0, DXGI_PRESENT_TEST) == DXGI_STATUS_OCCLUDED;
}

ID3D11Device* graphicsDevice() {
    return device;
}

ID3D11DeviceContext* graphicsContext() {
    return deviceContext;
}
