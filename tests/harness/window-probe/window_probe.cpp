// corvelle-window-probe: looks at Corvelle's main window from another Wine process, for the
// end-to-end tests.
//   find TIMEOUT_MS    wait for the visible window "Corvelle" of class "CorvelleWnd"; print
//                      "zoomed=0|1 window=L,T,R,B client=L,T,R,B workarea=L,T,R,B"
//   closebutton        print "X Y", the centre of the title bar's close button (screen pixels)
//   resize W H         restore the window and give it an outer size of W x H at 0,0
//   minimize           minimise the window
//   maximize           maximise the window
//   cover SECS         cover the whole screen with another program's topmost window (magenta)
//                      for SECS seconds; print "ready" once it is shown
//   restore            restore the minimised window to its former state (maximised, as it opens)
//   sample             print "pid=P workingset=B pagefile=B handles=N answering=0|1": the
//                      program's working set and committed private memory as the system reports
//                      them, the handles it holds, and whether its window answers within 5 s
//   dialog TIMEOUT_MS  wait for a message box captioned "Corvelle", print "text=…", press OK
//   pad X Y SIZE SECS  show a small topmost window that never takes focus, in the dashboard's
//                      background colour, for SECS seconds; print "ready" once it is shown
//   front SECS         show a window of another program and bring it to the front for SECS
//                      seconds (the dashboard falls into the background); print "ready" once
//                      it is the foreground window
//   activate           bring the main window to the front again
//   dpi DPI            make the program take a change of display scale to DPI (its test hook:
//                      as if the window had moved to a monitor of that dpi)
// Exit code 0 on success, 2 on a timeout or when the window is missing, 64 on bad usage.
#include <windows.h>
#include <psapi.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "app/display_scale.h"
#include "ui/palette.h"

namespace {

HWND findMainWindow() {
    return FindWindowW(L"CorvelleWnd", L"Corvelle");
}

// The main window, or null after saying that there is none.
HWND existingWindow() {
    const HWND window = findMainWindow();
    if (window == nullptr) {
        std::printf("no window\n");
    }
    return window;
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
                IsZoomed(window) ? 1 : 0, frame.left, frame.top, frame.right, frame.bottom, origin.x, origin.y,
                origin.x + client.right, origin.y + client.bottom, monitor.rcWork.left, monitor.rcWork.top,
                monitor.rcWork.right, monitor.rcWork.bottom);
    return 0;
}

// Asks the window itself where its close button is, so the test clicks the real button
// whatever the frame metrics of this Wine version are.
int closeButton() {
    const HWND window = existingWindow();
    if (window == nullptr) {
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
            SendMessageTimeoutW(window, WM_NCHITTEST, 0, MAKELPARAM(x, y), SMTO_ABORTIFHUNG, 1000, &hit);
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
    const HWND window = existingWindow();
    if (window == nullptr) {
        return 2;
    }
    ShowWindowAsync(window, SW_RESTORE);
    Sleep(300);
    return SetWindowPos(window, nullptr, 0, 0, width, height, SWP_NOZORDER | SWP_ASYNCWINDOWPOS) ? 0 : 2;
}

int minimize() {
    const HWND window = existingWindow();
    if (window == nullptr) {
        return 2;
    }
    return ShowWindowAsync(window, SW_MINIMIZE) ? 0 : 2;
}

int restore() {
    const HWND window = existingWindow();
    if (window == nullptr) {
        return 2;
    }
    return ShowWindowAsync(window, SW_RESTORE) ? 0 : 2;
}

// The system's handle table (NtQuerySystemInformation, SystemExtendedHandleInformation).
// GetProcessHandleCount is not implemented by Wine for another process, the table is.
struct HandleTableEntry {
    PVOID object;
    ULONG_PTR processId;
    ULONG_PTR handleValue;
    ULONG grantedAccess;
    USHORT creatorBackTraceIndex;
    USHORT objectTypeIndex;
    ULONG handleAttributes;
    ULONG reserved;
};
constexpr ULONG kSystemExtendedHandleInformation = 64;
constexpr LONG kStatusInfoLengthMismatch = static_cast<LONG>(0xC0000004);

// Handles the process holds, or -1 when the table cannot be read.
long handleCount(DWORD pid) {
    using QueryFn = LONG(WINAPI*)(ULONG, PVOID, ULONG, PULONG);
    const auto query = reinterpret_cast<QueryFn>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "NtQuerySystemInformation")));
    if (query == nullptr) return -1;
    std::string buffer(1 << 20, '\0');
    LONG status;
    ULONG needed = 0;
    while ((status = query(kSystemExtendedHandleInformation, &buffer[0], static_cast<ULONG>(buffer.size()), &needed)) ==
           kStatusInfoLengthMismatch) {
        buffer.resize(buffer.size() * 2);
    }
    if (status < 0) return -1;
    // The table: the number of entries, one reserved pointer-sized field, then the entries.
    const ULONG_PTR entries = *reinterpret_cast<const ULONG_PTR*>(buffer.data());
    const auto* entry = reinterpret_cast<const HandleTableEntry*>(buffer.data() + 2 * sizeof(ULONG_PTR));
    long count = 0;
    for (ULONG_PTR i = 0; i < entries; ++i) {
        if (entry[i].processId == pid) ++count;
    }
    return count;
}

// The figures a soak run watches, as the system reports them for the program's process.
int sample() {
    const HWND window = existingWindow();
    if (window == nullptr) {
        return 2;
    }
    DWORD pid = 0;
    GetWindowThreadProcessId(window, &pid);
    const HANDLE process = OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ, FALSE, pid);
    if (process == nullptr) {
        std::printf("cannot open process %lu: %lu\n", pid, GetLastError());
        return 2;
    }
    PROCESS_MEMORY_COUNTERS_EX memory = {};
    memory.cb = sizeof(memory);
    const bool measured =
        GetProcessMemoryInfo(process, reinterpret_cast<PROCESS_MEMORY_COUNTERS*>(&memory), sizeof(memory));
    const DWORD error = GetLastError();
    CloseHandle(process);
    const long handles = handleCount(pid);
    if (!measured || handles < 0) {
        std::printf("cannot measure process %lu: %lu\n", pid, error);
        return 2;
    }
    DWORD_PTR ignored = 0;
    const bool answering = SendMessageTimeoutW(window, WM_NULL, 0, 0, SMTO_ABORTIFHUNG, 5000, &ignored) != 0;
    std::printf("pid=%lu workingset=%llu pagefile=%llu handles=%ld answering=%d\n", pid,
                static_cast<unsigned long long>(memory.WorkingSetSize),
                static_cast<unsigned long long>(memory.PagefileUsage), handles, answering ? 1 : 0);
    return 0;
}

// The message's text: the box's static controls (its buttons, hidden ones too, are not).
BOOL CALLBACK appendText(HWND child, LPARAM text) {
    wchar_t className[32] = {};
    wchar_t buffer[256] = {};
    GetClassNameW(child, className, 31);
    GetWindowTextW(child, buffer, 255);
    if (lstrcmpiW(className, L"Static") == 0) {
        *reinterpret_cast<std::wstring*>(text) += buffer;
    }
    return TRUE;
}

int dialog(DWORD timeoutMs) {
    const ULONGLONG end = GetTickCount64() + timeoutMs;
    HWND box = nullptr;
    while ((box = FindWindowW(L"#32770", L"Corvelle")) == nullptr) {
        if (GetTickCount64() >= end) {
            std::printf("no message box\n");
            return 2;
        }
        Sleep(50);
    }
    std::wstring text;
    EnumChildWindows(box, appendText, reinterpret_cast<LPARAM>(&text));
    char utf8[1024] = {};
    WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, utf8, sizeof(utf8) - 1, nullptr, nullptr);
    std::printf("text=%s\n", utf8);
    PostMessageW(box, WM_COMMAND, IDOK, 0);
    return 0;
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

// A topmost window that never takes focus, shown for `seconds`; prints "ready" once shown.
int showPanel(const wchar_t* className, COLORREF colour, int x, int y, int width, int height, int seconds) {
    WNDCLASSW windowClass = {};
    windowClass.lpfnWndProc = padProc;
    windowClass.hInstance = GetModuleHandleW(nullptr);
    windowClass.hbrBackground = CreateSolidBrush(colour);
    windowClass.lpszClassName = className;
    if (RegisterClassW(&windowClass) == 0) {
        std::printf("cannot register the panel's class\n");
        return 2;
    }
    const HWND window =
        CreateWindowExW(WS_EX_TOPMOST | WS_EX_NOACTIVATE | WS_EX_TOOLWINDOW, windowClass.lpszClassName, className,
                        WS_POPUP, x, y, width, height, nullptr, nullptr, windowClass.hInstance, nullptr);
    if (window == nullptr) {
        std::printf("cannot create the panel\n");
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

int pad(int x, int y, int size, int seconds) {
    constexpr palette::Rgb kBackground = palette::rgbOf(palette::Background);
    const COLORREF kDashboardBackground = RGB(kBackground.r, kBackground.g, kBackground.b);
    return showPanel(L"CorvellePointerPad", kDashboardBackground, x, y, size, size, seconds);
}

// Another program's window over the whole screen, in a colour the dashboard never uses.
int cover(int seconds) {
    const COLORREF kCoverColour = RGB(255, 0, 255);
    return showPanel(L"CorvelleCover", kCoverColour, 0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN),
                     seconds);
}

int maximize() {
    const HWND window = existingWindow();
    if (window == nullptr) {
        return 2;
    }
    return ShowWindowAsync(window, SW_MAXIMIZE) ? 0 : 2;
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
    // Low on the screen, clear of the dashboard's header and notice.
    const HWND window = CreateWindowExW(0, windowClass.lpszClassName, L"another program", WS_OVERLAPPEDWINDOW, 40, 480,
                                        320, 200, nullptr, nullptr, windowClass.hInstance, nullptr);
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
    const HWND window = existingWindow();
    if (window == nullptr) {
        return 2;
    }
    SetForegroundWindow(window);
    return GetForegroundWindow() == window ? 0 : 2;
}

void usePhysicalPixels() {
    using SetContext = BOOL(WINAPI*)(HANDLE);
    const HMODULE user32 = GetModuleHandleW(L"user32.dll");
    const auto setContext = user32 != nullptr ? reinterpret_cast<SetContext>(reinterpret_cast<void*>(
                                                    GetProcAddress(user32, "SetProcessDpiAwarenessContext")))
                                              : nullptr;
    // DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2, as the program asks for it.
    if (setContext == nullptr || !setContext(reinterpret_cast<HANDLE>(static_cast<intptr_t>(-4)))) {
        SetProcessDPIAware();
    }
}

int changeDpi(unsigned long dpi) {
    const HWND window = existingWindow();
    if (window == nullptr || dpi == 0) {
        return 2;
    }
    return PostMessageW(window, kDpiChangeTestMessage, static_cast<WPARAM>(dpi), 0) ? 0 : 2;
}

}  // namespace

int main(int argc, char** argv) {
    // Physical pixels, as the program (which is per-monitor dpi-aware) and the screen see them,
    // whatever the prefix's dpi: an unaware process would be told scaled coordinates.
    usePhysicalPixels();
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
    if (argc >= 3 && std::strcmp(argv[1], "dpi") == 0) {
        return changeDpi(std::strtoul(argv[2], nullptr, 10));
    }
    if (argc >= 2 && std::strcmp(argv[1], "maximize") == 0) {
        return maximize();
    }
    if (argc >= 3 && std::strcmp(argv[1], "cover") == 0) {
        return cover(std::atoi(argv[2]));
    }
    if (argc >= 2 && std::strcmp(argv[1], "restore") == 0) {
        return restore();
    }
    if (argc >= 2 && std::strcmp(argv[1], "sample") == 0) {
        return sample();
    }
    if (argc >= 3 && std::strcmp(argv[1], "dialog") == 0) {
        return dialog(static_cast<DWORD>(std::strtoul(argv[2], nullptr, 10)));
    }
    std::fprintf(stderr,
                 "usage: corvelle-window-probe find MS | closebutton | resize W H | minimize | maximize |"
                 " restore | cover SECS | sample | dialog MS | pad X Y SIZE SECS | front SECS | activate |"
                 " dpi DPI\n");
    return 64;
}
