// Corvelle's entry point: the main window, its procedure and the frame loop.
#include <windows.h>

#include <cstdint>
#include <memory>

#include "imgui.h"
#include "imgui_impl_dx11.h"
#include "imgui_impl_win32.h"

#include "app/display_scale.h"
#include "app/frame_loop.h"
#include "app/graphics.h"
#include "app/key_commands.h"
#include "app/process_objects.h"
#include "app/run_control.h"
#include "corvelle_version.h"
#include "diag/debug_log.h"
#include "ui/theme_fonts.h"

extern IMGUI_IMPL_API LRESULT ImGui_ImplWin32_WndProcHandler(HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam);

namespace {

const wchar_t* const kWindowClass = L"CorvelleWnd";
const wchar_t* const kWindowTitle = L"Corvelle";

constexpr DWORD kIdleSleepMs = 10;

constexpr LPARAM kKeyWasDown = LPARAM{1} << 30;  // WM_KEYDOWN's previous key state: an auto-repeat

bool quitRequested = false;
UINT pendingResizeWidth = 0;
UINT pendingResizeHeight = 0;
float dpiScale = 1.0f;
float pendingDpiScale = 0.0f;      // from the last WM_DPICHANGED not yet applied; 0: none
RunControl* runControl = nullptr;  // main's, from start-up until the monitor has stopped

LRESULT onKeyDown(HWND window, UINT message, WPARAM key, LPARAM lParam) {
    const bool controlDown = GetKeyState(VK_CONTROL) < 0;
    switch (keyCommand(static_cast<uint32_t>(key), controlDown, (lParam & kKeyWasDown) != 0)) {
    case KeyCommand::Quit:
        quitRequested = true;
        PostMessageW(window, WM_CLOSE, 0, 0);
        return 0;
    case KeyCommand::Pause:
        if (runControl != nullptr) pauseRun(*runControl);
        return 0;
    case KeyCommand::Reset:
        if (runControl != nullptr) resetRun(*runControl);
        return 0;
    case KeyCommand::Start:
        if (runControl != nullptr) startRun(*runControl);
        return 0;
    case KeyCommand::Save:
        if (runControl != nullptr) saveSession(*runControl);
        return 0;
    case KeyCommand::None:
        // Ctrl+S held down repeats nothing; any other key goes on as usual.
        if (controlDown && key == 'S') return 0;
        return DefWindowProcW(window, message, key, lParam);
    }
    return DefWindowProcW(window, message, key, lParam);
}

// The window moved to a monitor of another scale: its new size now, the fonts and the style
// between frames (applyPendingDpiScale).
void onDpiChanged(HWND window, WPARAM dpi, const RECT& suggested) {
    pendingDpiScale = scaleOfDpi(HIWORD(dpi));
    SetWindowPos(window, nullptr, suggested.left, suggested.top, suggested.right - suggested.left,
                 suggested.bottom - suggested.top, SWP_NOZORDER | SWP_NOACTIVATE);
}

// The test hook of display_scale.h: a change to `dpi` with the rectangle Windows would suggest.
void simulateDpiChange(HWND window, WPARAM dpi) {
    RECT current;
    if (dpi == 0 || !GetWindowRect(window, &current)) return;
    const float fromScale = pendingDpiScale > 0.0f ? pendingDpiScale : dpiScale;
    const ScreenRect next = rescaledRect({current.left, current.top, current.right, current.bottom}, fromScale,
                                         scaleOfDpi(static_cast<uint32_t>(dpi)));
    RECT suggested = {next.left, next.top, next.right, next.bottom};
    SendMessageW(window, WM_DPICHANGED, MAKEWPARAM(dpi, dpi), reinterpret_cast<LPARAM>(&suggested));
}

LRESULT CALLBACK windowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (ImGui_ImplWin32_WndProcHandler(window, message, wParam, lParam)) {
        return 1;
    }
    switch (message) {
    case WM_SIZE:
        if (wParam != SIZE_MINIMIZED) {
            pendingResizeWidth = LOWORD(lParam);
            pendingResizeHeight = HIWORD(static_cast<DWORD>(lParam));
        }
        return 0;
    case WM_CLOSE:
        quitRequested = true;
        return DefWindowProcW(window, message, wParam, lParam);
    case WM_DESTROY:
        PostQuitMessage(0);
        return 0;
    case WM_DPICHANGED:
        onDpiChanged(window, wParam, *reinterpret_cast<const RECT*>(lParam));
        return 0;
    case kDpiChangeTestMessage:
        simulateDpiChange(window, wParam);
        return 0;
    case WM_KEYDOWN:
        return onKeyDown(window, message, wParam, lParam);
    case WM_SYSCOMMAND:
        // Alt and F10 would otherwise enter the system menu's modal loop and stall the frames.
        if ((wParam & 0xFFF0) == SC_KEYMENU) {
            return 0;
        }
        return DefWindowProcW(window, message, wParam, lParam);
    default:
        return DefWindowProcW(window, message, wParam, lParam);
    }
}

// Drains the queue; false once WM_QUIT has been retrieved.
bool pumpMessages() {
    bool keepRunning = true;
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
        if (message.message == WM_QUIT) {
            keepRunning = false;
        }
    }
    return keepRunning;
}

// Between frames: the theme's sizes and the fonts for the scale of the last WM_DPICHANGED.
void applyPendingDpiScale() {
    if (pendingDpiScale <= 0.0f) {
        return;
    }
    dpiScale = pendingDpiScale;
    pendingDpiScale = 0.0f;
    applyDisplayScale(dpiScale);
    debugLog("dpi: %.2f", dpiScale);
}

bool rendererReady() {
    return ImGui::GetIO().BackendRendererUserData != nullptr;
}

// The GUI renderer's objects go first: they hold references to the device.
void dropGraphics() {
    if (rendererReady()) {
        ImGui_ImplDX11_Shutdown();
    }
    releaseGraphics();
}

bool recreateGraphics(HWND window) {
    if (!createGraphics(window)) {
        releaseGraphics();
        return false;
    }
    createRenderTarget();
    // The next frame makes the renderer's shaders and buffers and uploads the font atlas again.
    ImGui_ImplDX11_Init(graphicsDevice(), graphicsContext());
    return true;
}

// The frame loop's calls on the real window and Direct3D.
class WindowFrameLoopCalls : public FrameLoopCalls {
public:
    explicit WindowFrameLoopCalls(HWND window) : window(window) {}

    // A change of display scale is taken here, between frames, once its message has been handled.
    bool pumpMessages() override {
        const bool keepRunning = ::pumpMessages() && !quitRequested;
        applyPendingDpiScale();
        return keepRunning;
    }
    uint64_t nowMs() override { return GetTickCount64(); }
    void waitForMessages(uint32_t ms) override { MsgWaitForMultipleObjects(0, nullptr, FALSE, ms, QS_ALLINPUT); }
    void idle() override { Sleep(kIdleSleepMs); }
    bool recreateGraphics() override { return ::recreateGraphics(window); }

    // Every Direct3D object goes at once; the engine, the monitor and the figures stay as they are.
    void dropGraphics() override {
        const DeviceLoss loss = lastDeviceLoss();
        debugLog("graphics device lost: %s returned 0x%08lX, removal reason 0x%08lX", loss.call,
                 static_cast<unsigned long>(loss.result), static_cast<unsigned long>(loss.reason));
        ::dropGraphics();
    }

    PresentOutcome testPresent() override { return ::testPresent(); }
    bool minimised() override { return IsIconic(window) != FALSE; }

    PresentOutcome applyPendingResize() override {
        if (pendingResizeWidth != 0 && pendingResizeHeight != 0) {
            const UINT width = pendingResizeWidth;
            const UINT height = pendingResizeHeight;
            pendingResizeWidth = 0;
            pendingResizeHeight = 0;
            return resizeGraphics(width, height);
        }
        if (!hasRenderTarget()) {
            createRenderTarget();  // the back buffer was not obtainable last time
        }
        return PresentOutcome::Shown;
    }

    PresentOutcome drawFrame() override {
        ImGui_ImplDX11_NewFrame();
        ImGui_ImplWin32_NewFrame();
        ImGui::NewFrame();
        runFrameLogic(*runControl);
        ImGui::Render();
        renderFrame(ImGui::GetDrawData());
        return presentFrame();
    }

private:
    HWND window;
};

void showDeviceFailure() {
    // Destroying the window posted WM_QUIT; left in the queue it would end the box's modal loop
    // before the user could see it.
    MSG quit;
    PeekMessageW(&quit, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE);
    MessageBoxW(nullptr, L"D3D11 设备创建失败。", kWindowTitle, MB_ICONERROR);
}

}  // namespace

int main(int, char**) {
    ImGui_ImplWin32_EnableDpiAwareness();
    // The primary monitor's scale sizes the window; once it exists, the scale of the monitor it
    // opened on (which need not be the primary) is the one the program starts at.
    dpiScale = ImGui_ImplWin32_GetDpiScaleForMonitor(MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTOPRIMARY));

    const HINSTANCE instance = GetModuleHandleW(nullptr);
    WNDCLASSEXW windowClass = {};
    windowClass.cbSize = sizeof(windowClass);
    windowClass.style = CS_OWNDC;
    windowClass.lpfnWndProc = windowProc;
    windowClass.hInstance = instance;
    windowClass.hCursor = LoadCursorA(nullptr, IDC_ARROW);
    windowClass.lpszClassName = kWindowClass;
    if (RegisterClassExW(&windowClass) == 0) {
        return 1;
    }

    const WindowSize restored = restoredWindowSize(dpiScale);
    const HWND window =
        CreateWindowExW(0, kWindowClass, kWindowTitle, WS_OVERLAPPEDWINDOW, CW_USEDEFAULT, CW_USEDEFAULT,
                        restored.width, restored.height, nullptr, nullptr, instance, nullptr);
    if (window == nullptr) {
        UnregisterClassW(kWindowClass, instance);
        return 1;
    }
    const float windowScale = ImGui_ImplWin32_GetDpiScaleForHwnd(window);
    if (windowScale > 0.0f && windowScale != dpiScale) {
        dpiScale = windowScale;
        const WindowSize onItsMonitor = restoredWindowSize(dpiScale);
        SetWindowPos(window, nullptr, 0, 0, onItsMonitor.width, onItsMonitor.height,
                     SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    }

    SetThreadExecutionState(ES_CONTINUOUS | ES_SYSTEM_REQUIRED);

    if (!createGraphics(window)) {
        releaseGraphics();
        DestroyWindow(window);
        UnregisterClassW(kWindowClass, instance);
        showDeviceFailure();
        return 1;
    }
    createRenderTarget();

    ShowWindow(window, SW_SHOWMAXIMIZED);
    UpdateWindow(window);

    IMGUI_CHECKVERSION();
    ImGui::CreateContext(nullptr);
    ImGui::GetIO().IniFilename = nullptr;
    ImGui_ImplWin32_Init(window);
    ImGui_ImplDX11_Init(graphicsDevice(), graphicsContext());

    loadFontsAndTheme(fontCandidates());
    // After the theme, so that its sizes are the ones scaled; the dashboard's layout follows it.
    applyDisplayScale(dpiScale);

    const std::unique_ptr<RunControl> control = beginRunControl(ImGui::GetTime());
    runControl = control.get();
    debugLog("启动: %s 权限=%s dpiScale=%.2f", CORVELLE_VERSION_TEXT, inputAccessName(control->accessStatus), dpiScale);

    installReportCallback(*control);
    inputMonitor.start();

    WindowFrameLoopCalls frameLoopCalls(window);
    const bool graphicsKept = runFrameLoop(frameLoopCalls);

    // The worker ends first, so no report callback runs while anything below goes away.
    inputMonitor.stop();
    endRunControl(*control);
    runControl = nullptr;
    if (rendererReady()) {  // not after a device lost for good: it went with the device
        ImGui_ImplDX11_Shutdown();
    }
    ImGui_ImplWin32_Shutdown();
    ImGui::DestroyContext();
    releaseGraphics();
    DestroyWindow(window);
    UnregisterClassW(kWindowClass, instance);
    SetThreadExecutionState(ES_CONTINUOUS);
    if (!graphicsKept) {
        // A device lost for good ends the program as a device that cannot be created at start.
        showDeviceFailure();
        return 1;
    }
    return 0;
}
