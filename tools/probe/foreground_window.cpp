/*
 * Puts up a small fixed-size window with one line of text and turns the user's request to close it
 * into a flag that the caller polls. Show, pump and close must run in that order on one thread,
 * because Windows queues messages for the creating thread and lets only that thread destroy the
 * window. The window procedure runs inside the pump's dispatch, so the flag needs no lock.
 */
#include "foreground_window.h"

namespace {

const wchar_t* const kClassName = L"CorvelleProbeWnd";
const wchar_t* const kTitle = L"corvelle-probe";
const wchar_t* const kText = L"Measuring. Keep this window in front.";
const int kWidth = 360;
const int kHeight = 120;

bool closed = false;

LRESULT CALLBACK windowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_PAINT: {
        PAINTSTRUCT paint;
        // BeginPaint also marks the area as painted; without it Windows would keep sending
        // WM_PAINT.
        HDC dc = BeginPaint(window, &paint);
        RECT client;
        GetClientRect(window, &client);
        DrawTextW(dc, kText, -1, &client, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
        EndPaint(window, &paint);
        return 0;
    }
    case WM_CLOSE:
        // Not passed to DefWindowProcW, which would destroy the window here; the handle stays
        // valid until closeForegroundWindow.
        closed = true;
        return 0;
    default:
        return DefWindowProcW(window, message, wParam, lParam);
    }
}

}  // namespace

HWND showForegroundWindow() {
    const HINSTANCE instance = GetModuleHandleW(nullptr);
    WNDCLASSEXW windowClass = {};
    windowClass.cbSize = sizeof windowClass;
    windowClass.lpfnWndProc = windowProc;
    windowClass.hInstance = instance;
    windowClass.hCursor = LoadCursorA(nullptr, IDC_ARROW);
    windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
    windowClass.lpszClassName = kClassName;
    if (RegisterClassExW(&windowClass) == 0) return nullptr;

    const HWND window =
        CreateWindowExW(0, kClassName, kTitle, WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX, CW_USEDEFAULT,
                        CW_USEDEFAULT, kWidth, kHeight, nullptr, nullptr, instance, nullptr);
    if (window == nullptr) {
        // Saved because UnregisterClassW may overwrite the error code that the caller reports.
        const DWORD error = GetLastError();
        UnregisterClassW(kClassName, instance);
        SetLastError(error);
        return nullptr;
    }
    ShowWindow(window, SW_SHOWNORMAL);
    // Paints at once, without waiting for the first pump.
    UpdateWindow(window);
    SetForegroundWindow(window);
    return window;
}

bool pumpForegroundWindow() {
    MSG message;
    // PeekMessageW returns at once when the queue is empty, so the caller's timed loop is not held
    // up.
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    return !closed;
}

void closeForegroundWindow(HWND window) {
    // The window goes first: a class cannot be unregistered while a window of it exists.
    DestroyWindow(window);
    UnregisterClassW(kClassName, GetModuleHandleW(nullptr));
}
