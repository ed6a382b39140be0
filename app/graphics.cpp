/*
 * Holds one set of Direct3D objects in file-level pointers that all the functions here share.
 * createGraphics comes first, then createRenderTarget; after that each frame is rendered and then
 * presented, and a resize drops and remakes the view in between. The results of presenting and
 * resizing pass through one classifier, which also stores the details of a loss for
 * lastDeviceLoss. releaseGraphics leaves the pointers null, so the set can be created again.
 */
#include "app/graphics.h"

#include <d3d11.h>
#include <dxgi.h>

#include "imgui_impl_dx11.h"

#include "app/graphics_calls.h"
#include "diag/debug_log.h"
#include "ui/palette.h"

namespace {

ID3D11Device* device = nullptr;
ID3D11DeviceContext* deviceContext = nullptr;
IDXGISwapChain* swapChain = nullptr;
ID3D11RenderTargetView* renderTargetView = nullptr;
// Overwritten at each loss and left alone by releaseGraphics, so it can still be read once the
// objects are gone.
DeviceLoss loss;

// The dashboard's background, so that nothing flashes before the dashboard covers it.
constexpr ImVec4 kClear = palette::asFloat4(palette::Background);
const float kClearColour[4] = {kClear.x, kClear.y, kClear.z, kClear.w};

// Nulling the pointer makes a second call do nothing and lets the null checks elsewhere see that
// the object is gone.
template <typename T>
void releaseIfPresent(T*& object) {
    if (object != nullptr) {
        object->Release();
        object = nullptr;
    }
}

// Records a loss for the log while the device can still tell why it went.
PresentOutcome outcomeOf(const char* call, HRESULT result) {
    const PresentOutcome outcome = classifyPresentResult(static_cast<int32_t>(result));
    if (outcome == PresentOutcome::DeviceLost) {
        loss.call = call;
        loss.result = result;
        // S_OK stands in when there is no device to ask.
        loss.reason = device != nullptr ? device->GetDeviceRemovedReason() : S_OK;
    }
    return outcome;
}

// DXGI's default Alt+Enter switches the swap chain to exclusive full screen; the window must
// keep its state instead. The association is made on the factory that created the swap chain.
void refuseAltEnter(HWND window) {
    IDXGIFactory* factory = nullptr;
    HRESULT result = swapChain->GetParent(__uuidof(IDXGIFactory), reinterpret_cast<void**>(&factory));
    if (SUCCEEDED(result) && factory != nullptr) {
        result = factory->MakeWindowAssociation(window, DXGI_MWA_NO_ALT_ENTER);
        // GetParent added a reference, which is given back whether or not the association
        // succeeded.
        factory->Release();
    }
    // A failure only leaves a log line; createGraphics still returns true.
    if (FAILED(result)) {
        debugLog("MakeWindowAssociation failed: 0x%08lX", static_cast<unsigned long>(result));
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
    // Discard leaves the back buffer's contents undefined after a present, so every frame has to
    // be drawn in full, starting with renderFrame's clear.
    desc.SwapEffect = DXGI_SWAP_EFFECT_DISCARD;
    desc.Flags = DXGI_SWAP_CHAIN_FLAG_ALLOW_MODE_SWITCH;

    // Highest first: the runtime takes the first level the hardware supports, so 10.0 is the
    // fallback.
    const D3D_FEATURE_LEVEL levels[2] = {D3D_FEATURE_LEVEL_11_0, D3D_FEATURE_LEVEL_10_0};
    if (FAILED(createDeviceAndSwapChain(levels, 2, desc, &swapChain, &device, &deviceContext))) {
        return false;
    }
    refuseAltEnter(window);
    return true;
}

void createRenderTarget() {
    if (swapChain == nullptr || device == nullptr) {
        return;
    }
    ID3D11Texture2D* backBuffer = nullptr;
    const HRESULT result = swapChain->GetBuffer(0, __uuidof(ID3D11Texture2D), reinterpret_cast<void**>(&backBuffer));
    if (FAILED(result) || backBuffer == nullptr) {
        return;
    }
    device->CreateRenderTargetView(backBuffer, nullptr, &renderTargetView);
    // The view keeps its own reference to the texture, so this one must not linger: it would block
    // a later resize.
    backBuffer->Release();
}

void releaseRenderTarget() {
    releaseIfPresent(renderTargetView);
}

void releaseGraphics() {
    if (swapChain != nullptr) {
        BOOL fullScreen = FALSE;
        if (SUCCEEDED(swapChain->GetFullscreenState(&fullScreen, nullptr)) && fullScreen) {
            swapChain->SetFullscreenState(FALSE, nullptr);
        }
    }
    releaseIfPresent(renderTargetView);
    releaseIfPresent(swapChain);
    releaseIfPresent(deviceContext);
    releaseIfPresent(device);
}

bool hasRenderTarget() {
    return renderTargetView != nullptr;
}

PresentOutcome resizeGraphics(UINT width, UINT height) {
    // ResizeBuffers fails while any reference to a back buffer is held, and the view holds one.
    releaseRenderTarget();
    const HRESULT result = resizeSwapChainBuffers(swapChain, width, height);
    if (outcomeOf("ResizeBuffers", result) == PresentOutcome::DeviceLost) {
        return PresentOutcome::DeviceLost;
    }
    // Any other failure keeps the old buffers; the view is made of whatever buffer 0 now is.
    createRenderTarget();
    // Shown here means only that the device was not lost; hasRenderTarget tells whether a view was
    // made.
    return PresentOutcome::Shown;
}

void renderFrame(ImDrawData* drawData) {
    if (renderTargetView == nullptr) {
        return;
    }
    // The ImGui renderer draws into whatever target is bound, so the binding has to come first.
    deviceContext->OMSetRenderTargets(1, &renderTargetView, nullptr);
    deviceContext->ClearRenderTargetView(renderTargetView, kClearColour);
    ImGui_ImplDX11_RenderDrawData(drawData);
}

PresentOutcome presentFrame() {
    return outcomeOf("Present", presentSwapChain(swapChain, 1, 0));
}

PresentOutcome testPresent() {
    // A loss found by the test is recorded under the same call name as one from a real frame.
    return outcomeOf("Present", presentSwapChain(swapChain, 0, DXGI_PRESENT_TEST));
}

DeviceLoss lastDeviceLoss() {
    return loss;
}

// The pointer is borrowed: no reference is added for the caller, and releaseGraphics drops the one
// held here.
ID3D11Device* graphicsDevice() {
    return device;
}

ID3D11DeviceContext* graphicsContext() {
    return deviceContext;
}
