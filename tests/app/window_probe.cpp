// corvelle-window-probe: looks at Corvelle's main window from another Wine process, for the
// end-to-end tests.
//   find TIMEOUT_MS    wait for the visible window "Corvelle" of class "CorvelleWnd"; print
//                      "zoomed=0|1 window=L,T,R,B client=L,T,R,B workarea=L,T,R,B"
//   closebutton        print "X Y", the centre of the title bar's close button (screen pixels)
//   resize W H         restore the window and give it an outer size of W x H at 0,0
//   minimize           minimise the window
//   pad X Y SIZE SECS  show a small topmost window that never takes focus, in the dashboard's
//                      background colour, for SECS seconds; print "ready" once it is shown
//   front SECS         show a window of another program and bring it to the front for SECS
//                      seconds (the dashboard falls into the background); print "ready" once
//                      it is the foreground window
//   activate           bring the main window to the front again
// Exit code 0 on success, 2 on a timeout or when the window is missing, 64 on bad usage.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

HWND findMainWindow() {
    return FindWindowW(L"CorvelleWnd", L"Corvelle");
}

HWND waitForWindow(DWORD timeoutMs) {
    const ULONGLONG end = GetTickCount64() + timeoutMs;
    for (;;) {
        const HWND window = findMainWindow();
        if (window != nullptr && IsWindowVisible(window)) {
            return window;
        }
        if (GetTickCount64() >= end) {
            return nullptr;
        }
        Sleep(50);
    }
}

// The outer frame and the client area's origin, both in screen pixels.
struct WindowGeometry {
    RECT frame;
    RECT client;
    POINT origin;
};

WindowGeometry geometryOf(HWND window) {
    WindowGeometry geometry = {};
    GetWindowRect(window, &geometry.frame);
    GetClientRect(window, &geometry.client);
    ClientToScreen(window, &geometry.origin);
    return geometry;
}

int find(DWORD timeoutMs) {
    const HWND window = waitForWindow(timeoutMs);
    if (window == nullptr) {
        std::printf("no window\n");
        return 2;
    }
    const WindowGeometry geometry = geometryOf(window);
    const RECT& frame = geometry.frame;
    const RECT& client = geometry.client;
    const POINT& origin = geometry.origin;
    MONITORINFO monitor = {};
    monitor.cbSize = sizeof(monitor);
    GetMonitorInfoW(MonitorFromWindow(window, MONITOR_DEFAULTTOPRIMARY), &monitor);
    std::printf("zoomed=%d window=%ld,%ld,%ld,%ld client=%ld,%ld,%ld,%ld workarea=%ld,%ld,%ld,%ld\n",
                IsZoomed(window) ? 1 : 0, frame.left, frame.top, frame.right, frame.bottom,
                origin.x, origin.y, origin.x + client.right, origin.y + client.bottom,
                monitor.rcWork.left, monitor.rcWork.top, monitor.rcWork.right,
                monitor.rcWork.bottom);
    return 0;
}

// Asks the window itself where its close button is, so the test clicks the real button
// whatever the frame metrics of this Wine version are.
int closeButton() {
    const HWND window = findMainWindow();
    if (window == nullptr) {
        std::printf("no window\n");
        return 2;
    }
    const WindowGeometry geometry = geometryOf(window);
    const RECT& frame = geometry.frame;
    const POINT& origin = geometry.origin;
    for (LONG y = frame.top; y < origin.y; ++y) {
        LONG right = -1;
        LONG left = -1;
        for (LONG x = frame.right - 1; x >= frame.left; --x) {
            DWORD_PTR hit = 0;
            SendMessageTimeoutW(window, WM_NCHITTEST, 0, MAKELPARAM(x, y), SMTO_ABORTIFHUNG,
                                1000, &hit);
            if (hit == HTCLOSE) {
                if (right < 0) {
                    right = x;
                }
                left = x;
            } else if (right >= 0) {
                break;
            }
        }
        if (right >= 0) {
            // Aim a few rows further down, inside the button rather than on its edge.
            std::printf("%ld %ld\n", (left + right) / 2, y + 4);
            return 0;
        }
    }
    std::printf("no close button\n");
    return 2;
}

int resize(int width, int height) {
    const HWND window = findMainWindow();
    if (window == nullptr) {
        std::printf("no window\n");
        return 2;
    }
    ShowWindowAsync(window, SW_RESTORE);
    Sleep(300);
    return SetWindowPos(window, nullptr, 0, 0, width, height, SWP_NOZORDER | SWP_ASYNCWINDOWPOS)
               ? 0
               : 2;
}

int minimize() {
    const HWND window = findMainWindow();
    if (window == nullptr) {
        std::printf("no window\n");
        return 2;
    }
    return ShowWindowAsync(window, SW_MINIMIZE) ? 0 : 2;
}

// Under Wine the X events of a window are read by the thread that owns it. Pointer motion over
// the dashboard would be read by its main thread, between software-rendered frames, and Wine
// merges motion events that queue up meanwhile. Moving the pointer over this pad instead, whose
// thread only waits for messages, lets every motion event through; the dashboard still gets
// each one as raw input, which does not depend on the window under the pointer.
LRESULT CALLBACK padProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_MOUSEACTIVATE:
        return MA_NOACTIVATE;
    case WM_TIMER:
        DestroyWindow(window);
        return 0;
    case WM_DESTROY:
        PostQuitMessage(0);
        return 0;
    default:
        return DefWindowProcW(window, message, wParam, lParam);
    }
}

int pad(int x, int y, int size, int seconds) {
    const COLORREF kDashboardBackground = RGB(14, 15, 17);
    WNDCLASSW windowClass = {};
    windowClass.lpfnWndProc = padProc;
    windowClass.hInstance = GetModuleHandleW(nullptr);
    windowClass.hbrBackground = CreateSolidBrush(kDashboardBackground);
    windowClass.lpszClassName = L"CorvellePointerPad";
    if (RegisterClassW(&windowClass) == 0) {
        std::printf("cannot register the pad's class\n");
        return 2;
    }
    const HWND window = CreateWindowExW(WS_EX_TOPMOST | WS_EX_NOACTIVATE | WS_EX_TOOLWINDOW,
                                        windowClass.lpszClassName, L"pointer pad", WS_POPUP, x, y,
                                        size, size, nullptr, nullptr, windowClass.hInstance, nullptr);
    if (window == nullptr) {
        std::printf("cannot create the pad\n");
        return 2;
    }
    ShowWindow(window, SW_SHOWNOACTIVATE);
    UpdateWindow(window);
    SetTimer(window, 1, static_cast<UINT>(seconds) * 1000u, nullptr);
    std::printf("ready\n");
    std::fflush(stdout);
    MSG message;
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
        DispatchMessageW(&message);
    }
    return 0;
}

LRESULT CALLBACK frontProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_TIMER:
        DestroyWindow(window);
        return 0;
    case WM_DESTROY:
        PostQuitMessage(0);
        return 0;
    default:
        return DefWindowProcW(window, message, wParam, lParam);
    }
}

// Another program in front, as a game would be while the dashboard keeps measuring.
int front(int seconds) {
    WNDCLASSW windowClass = {};
    windowClass.lpfnWndProc = frontProc;
    windowClass.hInstance = GetModuleHandleW(nullptr);
    windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
    windowClass.lpszClassName = L"CorvelleOtherProgram";
    if (RegisterClassW(&windowClass) == 0) {
        std::printf("cannot register the window's class\n");
        return 2;
    }
    const HWND window = CreateWindowExW(0, windowClass.lpszClassName, L"another program", WS_OVERLAPPEDWINDOW, 40,
                                        40, 320, 200, nullptr, nullptr, windowClass.hInstance, nullptr);
    if (window == nullptr) {
        std::printf("cannot create the window\n");
        return 2;
    }
    ShowWindow(window, SW_SHOWNORMAL);
    UpdateWindow(window);
    SetForegroundWindow(window);
    if (GetForegroundWindow() != window) {
        std::printf("not in front\n");
        DestroyWindow(window);
        return 2;
    }
    SetTimer(window, 1, static_cast<UINT>(seconds) * 1000u, nullptr);
    std::printf("ready\n");
    std::fflush(stdout);
    MSG message;
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
        DispatchMessageW(&message);
    }
    return 0;
}

int activate() {
    const HWND window = findMainWindow();
    if (window == nullptr) {
        std::printf("no window\n");
        return 2;
    }
    SetForegroundWindow(window);
    return GetForegroundWindow() == window ? 0 : 2;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc >= 2 && std::strcmp(argv[1], "closebutton") == 0) {
        return closeButton();
    }
    if (argc >= 3 && std::strcmp(argv[1], "find") == 0) {
        return find(static_cast<DWORD>(std::strtoul(argv[2], nullptr, 10)));
    }
    if (argc >= 4 && std::strcmp(argv[1], "resize") == 0) {
        return resize(std::atoi(argv[2]), std::atoi(argv[3]));
    }
    if (argc >= 6 && std::strcmp(argv[1], "pad") == 0) {
        return pad(std::atoi(argv[2]), std::atoi(argv[3]), std::atoi(argv[4]), std::atoi(argv[5]));
    }
    if (argc >= 2 && std::strcmp(argv[1], "minimize") == 0) {
        return minimize();
    }
    if (argc >= 3 && std::strcmp(argv[1], "front") == 0) {
        return front(std::atoi(argv[2]));
    }
    if (argc >= 2 && std::strcmp(argv[1], "activate") == 0) {
        return activate();
    }
    std::fprintf(stderr,
                 "usage: corvelle-window-probe find MS | closebutton | resize W H | minimize | "
                 "pad X Y SIZE SECS | front SECS | activate\n");
    return 64;
}
