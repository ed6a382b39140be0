// The Direct3D calls of corvelle-device-loss.exe, the test build of Corvelle: the real calls,
// unless a command file asks for faults. CORVELLE_GRAPHICS_FAULTS names the file (a Windows
// path); whenever it exists before a presentation it is read and deleted, and its words take
// effect from then on:
//   lose N         the next N presentations report DXGI_ERROR_DEVICE_REMOVED (N = -1: every one)
//   lose-resize N  the next N buffer resizes report DXGI_ERROR_DEVICE_RESET
//   fail-create N  the next N device creations fail with DXGI_ERROR_UNSUPPORTED
// A lost device fails Present at once, without waiting for the vertical blank; so does this.
#include "app/graphics_calls.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

int lostPresents = 0;
int lostResizes = 0;
int failedCreations = 0;

// Counts down a fault; -1 never runs out.
bool take(int& remaining) {
    if (remaining == 0) return false;
    if (remaining > 0) --remaining;
    return true;
}

void readCommands() {
    const char* path = std::getenv("CORVELLE_GRAPHICS_FAULTS");
    if (path == nullptr || GetFileAttributesA(path) == INVALID_FILE_ATTRIBUTES) return;
    std::FILE* file = std::fopen(path, "r");
    if (file == nullptr) return;
    char word[32];
    int count = 0;
    while (std::fscanf(file, "%31s %d", word, &count) == 2) {
        if (std::strcmp(word, "lose") == 0) lostPresents = count;
        if (std::strcmp(word, "lose-resize") == 0) lostResizes = count;
        if (std::strcmp(word, "fail-create") == 0) failedCreations = count;
    }
    std::fclose(file);
    DeleteFileA(path);
}

}  // namespace

HRESULT createDeviceAndSwapChain(const D3D_FEATURE_LEVEL* levels, UINT levelCount, const DXGI_SWAP_CHAIN_DESC& desc,
                                 IDXGISwapChain** swapChain, ID3D11Device** device, ID3D11DeviceContext** context) {
    readCommands();
    if (take(failedCreations)) return DXGI_ERROR_UNSUPPORTED;
    D3D_FEATURE_LEVEL obtained;  // not used
    return D3D11CreateDeviceAndSwapChain(nullptr, D3D_DRIVER_TYPE_HARDWARE, nullptr, 0, levels, levelCount,
                                         D3D11_SDK_VERSION, &desc, swapChain, device, &obtained, context);
}

HRESULT presentSwapChain(IDXGISwapChain* swapChain, UINT syncInterval, UINT flags) {
    readCommands();
    if (take(lostPresents)) return DXGI_ERROR_DEVICE_REMOVED;
    return swapChain->Present(syncInterval, flags);
}

HRESULT resizeSwapChainBuffers(IDXGISwapChain* swapChain, UINT width, UINT height) {
    readCommands();
    if (take(lostResizes)) return DXGI_ERROR_DEVICE_RESET;
    return swapChain->ResizeBuffers(0, width, height, DXGI_FORMAT_UNKNOWN, 0);
}
