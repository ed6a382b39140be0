// corvelle-raw-counter: an independent count of the mouse reports a program receives, to check
// a measurement against. A hidden window registered for mouse raw input in the background, a
// plain message loop and nothing else: no engine, no device choice, no lock.
//
//     corvelle-raw-counter.exe SECONDS
//
// Prints "ready" once registered, listens for SECONDS, then prints one JSON line:
//   {"reports":N,"spanS":S,"rateHz":R,"perSecond":[...],"shortIntervals":K,"longestGapUs":G}
// rateHz is (N - 1) / S over the span from the first to the last report; perSecond counts the
// reports in each whole second from the first one; shortIntervals counts the intervals under
// 100 us between consecutive receipts (reports handled back to back after a wait).
#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

const wchar_t* const kClassName = L"CRVL_RawCounterWindow";
const std::size_t kMostStamps = 1 << 20;  // 131 s at 8000 Hz

std::vector<int64_t> stamps;  // counter ticks at each receipt
std::size_t reportCount = 0;
RAWINPUT record;

LRESULT CALLBACK windowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_INPUT) {
        LARGE_INTEGER now;
        QueryPerformanceCounter(&now);
        UINT size = sizeof record;
        const UINT copied =
            GetRawInputData(reinterpret_cast<HRAWINPUT>(lParam), RID_INPUT, &record, &size, sizeof(RAWINPUTHEADER));
        if (copied != static_cast<UINT>(-1) && copied >= sizeof(RAWINPUTHEADER) &&
            record.header.dwType == RIM_TYPEMOUSE) {
            if (reportCount < stamps.size()) stamps[reportCount] = now.QuadPart;
            ++reportCount;
        }
    }
    return DefWindowProcW(hwnd, message, wParam, lParam);
}

}  // namespace

int main(int argc, char** argv) {
    const double seconds = argc == 2 ? std::atof(argv[1]) : 0.0;
    if (seconds <= 0.0) {
        std::fputs("usage: corvelle-raw-counter.exe SECONDS\n", stderr);
        return 2;
    }
    stamps.assign(kMostStamps, 0);

    WNDCLASSEXW windowClass = {};
    windowClass.cbSize = sizeof windowClass;
    windowClass.lpfnWndProc = windowProc;
    windowClass.hInstance = GetModuleHandleW(nullptr);
    windowClass.lpszClassName = kClassName;
    if (RegisterClassExW(&windowClass) == 0) {
        std::fprintf(stderr, "RegisterClassEx failed: %lu\n", GetLastError());
        return 1;
    }
    HWND window =
        CreateWindowExW(0, kClassName, L"", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr, windowClass.hInstance, nullptr);
    if (window == nullptr) {
        std::fprintf(stderr, "CreateWindowEx failed: %lu\n", GetLastError());
        return 1;
    }
    RAWINPUTDEVICE device = {};
    device.usUsagePage = 1;  // generic desktop
    device.usUsage = 2;      // mouse
    device.dwFlags = RIDEV_INPUTSINK;
    device.hwndTarget = window;
    if (!RegisterRawInputDevices(&device, 1, sizeof device)) {
        std::fprintf(stderr, "RegisterRawInputDevices failed: %lu\n", GetLastError());
        return 1;
    }
    std::puts("ready");
    std::fflush(stdout);

    // The end is checked between messages: a timer message would wait behind queued reports.
    const ULONGLONG end = GetTickCount64() + static_cast<ULONGLONG>(seconds * 1000.0);
    while (GetTickCount64() < end) {
        if (MsgWaitForMultipleObjects(0, nullptr, FALSE, 50, QS_ALLINPUT) == WAIT_TIMEOUT) continue;
        MSG message;
        while (GetTickCount64() < end && PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&message);
    }
    DestroyWindow(window);

    LARGE_INTEGER frequency;
    QueryPerformanceFrequency(&frequency);
    const double ticksPerSecond = static_cast<double>(frequency.QuadPart);
    const std::size_t stored = reportCount < stamps.size() ? reportCount : stamps.size();
    double spanS = 0.0;
    std::size_t shortIntervals = 0;
    int64_t longestGap = 0;
    std::vector<long> perSecond;
    for (std::size_t i = 0; i < stored; ++i) {
        const std::size_t second = static_cast<std::size_t>((stamps[i] - stamps[0]) / frequency.QuadPart);
        if (perSecond.size() <= second) perSecond.resize(second + 1, 0);
        ++perSecond[second];
        if (i == 0) continue;
        const int64_t gap = stamps[i] - stamps[i - 1];
        if (gap * 10000 < frequency.QuadPart) ++shortIntervals;
        if (gap > longestGap) longestGap = gap;
    }
    if (stored > 1) spanS = static_cast<double>(stamps[stored - 1] - stamps[0]) / ticksPerSecond;

    std::printf("{\"reports\":%zu,\"spanS\":%.6f,\"rateHz\":%.1f,\"perSecond\":[", reportCount, spanS,
                spanS > 0.0 ? static_cast<double>(stored - 1) / spanS : 0.0);
    for (std::size_t i = 0; i < perSecond.size(); ++i) std::printf("%s%ld", i == 0 ? "" : ",", perSecond[i]);
    std::printf("],\"shortIntervals\":%zu,\"longestGapUs\":%.0f}\n", shortIntervals,
                static_cast<double>(longestGap) * 1e6 / ticksPerSecond);
    return 0;
}
