// How many reports per second the input worker can take: its real hidden window and message
// loop, the report path and the engine's ingest, flooded with WM_INPUT that the fake
// GetRawInputData answers. A benchmark that prints figures (run it under Wine or on Windows),
// not a test: it asserts nothing about speed.
//
//     input-capacity-bench.exe [REPORTS]      default 200000 reports per pass
//
// Passes, each one JSON line:
//  - "bare message loop": the same flood into a window whose procedure only counts, on a
//    thread with nothing else: what the system's messaging alone allows on this machine;
//  - "worker alone": the monitor's worker, the report path and the engine;
//  - "worker, update every 1 ms": with a main thread that updates the engine every
//    millisecond, as corvelle-probe does;
//  - "worker, update + snapshot every 1 ms": that loop also takes a snapshot each time (the
//    dashboard's per-frame engine work, at 1000 frames a second rather than 60).
// Each line gives the reports delivered, the seconds from the first post to the last
// delivery, the rate, and the receiving thread's own processor time per report (what our
// code costs, apart from the system's message delivery).
#include <windows.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "engine/rate_analyzer.h"
#include "fake_system.h"
#include "input/raw_input_monitor.h"

namespace {

// Posted but not yet delivered reports are kept below this, far under the 10,000 posted
// messages a Windows queue holds.
const long kMostQueued = 4000;

const wchar_t* const kBareClassName = L"CRVL_CapacityBareWindow";

std::atomic<long> deliveredReports{0};
RateAnalyzer* passEngine = nullptr;
HANDLE receiverThread = nullptr;  // the receiving thread, for its processor time

void noteReceiver() {
    if (receiverThread != nullptr) return;
    DuplicateHandle(GetCurrentProcess(), GetCurrentThread(), GetCurrentProcess(), &receiverThread, 0, FALSE,
                    DUPLICATE_SAME_ACCESS);
}

void onReport(int64_t timePointNs, ReportMotion, bool) {
    passEngine->addReport(timePointNs);
    noteReceiver();
    deliveredReports.fetch_add(1, std::memory_order_relaxed);
}

LRESULT CALLBACK bareWindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_INPUT) {
        noteReceiver();
        deliveredReports.fetch_add(1, std::memory_order_relaxed);
        return 0;
    }
    if (message == WM_CLOSE) {
        DestroyWindow(hwnd);
        return 0;
    }
    if (message == WM_DESTROY) {
        PostQuitMessage(0);
        return 0;
    }
    return DefWindowProcW(hwnd, message, wParam, lParam);
}

double threadCpuSeconds(HANDLE thread) {
    FILETIME created, exited, kernel, user;
    if (thread == nullptr || !GetThreadTimes(thread, &created, &exited, &kernel, &user)) return 0.0;
    const auto ticks = [](const FILETIME& time) {
        return (static_cast<uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
    };
    return static_cast<double>(ticks(kernel) + ticks(user)) / 1e7;
}

// Posts `reports` WM_INPUT messages to the window, keeping fewer than kMostQueued waiting,
// until all are delivered; prints the pass's line.
void flood(const char* pass, HWND window, long reports) {
    deliveredReports.store(0);
    const double cpuBefore = threadCpuSeconds(receiverThread);
    const auto start = std::chrono::steady_clock::now();
    long posted = 0;
    long refused = 0;
    while (posted < reports) {
        if (posted - deliveredReports.load(std::memory_order_relaxed) >= kMostQueued) {
            SwitchToThread();
            continue;
        }
        if (PostMessageW(window, WM_INPUT, RIM_INPUT, 1)) {
            ++posted;
        } else {
            ++refused;
            SwitchToThread();
        }
    }
    while (deliveredReports.load() < reports) SwitchToThread();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // The receiver handle is taken at the first delivery, so the first pass of a thread
    // counts its time from its start: a few hundred microseconds over the whole pass.
    const double cpuSeconds = threadCpuSeconds(receiverThread) - cpuBefore;
    std::printf(
        "{\"pass\":\"%s\",\"reports\":%ld,\"seconds\":%.3f,\"reportsPerSecond\":%.0f,"
        "\"receiverCpuUsPerReport\":%.2f,\"refusedPosts\":%ld}\n",
        pass, deliveredReports.load(), seconds, static_cast<double>(reports) / seconds,
        cpuSeconds * 1e6 / static_cast<double>(reports), refused);
    std::fflush(stdout);
}

void forgetReceiver() {
    if (receiverThread != nullptr) CloseHandle(receiverThread);
    receiverThread = nullptr;
}

void runBarePass(long reports) {
    HANDLE ready = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    std::atomic<HWND> window{nullptr};
    std::thread receiver([&] {
        WNDCLASSEXW windowClass = {};
        windowClass.cbSize = sizeof windowClass;
        windowClass.lpfnWndProc = bareWindowProc;
        windowClass.hInstance = GetModuleHandleW(nullptr);
        windowClass.lpszClassName = kBareClassName;
        RegisterClassExW(&windowClass);
        window.store(CreateWindowExW(0, kBareClassName, L"", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr,
                                     windowClass.hInstance, nullptr));
        SetEvent(ready);
        MSG message;
        while (GetMessageW(&message, nullptr, 0, 0) > 0) {
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
        UnregisterClassW(kBareClassName, windowClass.hInstance);
    });
    WaitForSingleObject(ready, INFINITE);
    CloseHandle(ready);
    if (window.load() == nullptr) {
        std::fprintf(stderr, "the bare window could not be created\n");
        std::exit(1);
    }
    flood("bare message loop", window.load(), reports);
    PostMessageW(window.load(), WM_CLOSE, 0, 0);
    receiver.join();
    forgetReceiver();
}

enum class MainLoad { None, Update, UpdateAndSnapshot };

const char* passName(MainLoad load) {
    switch (load) {
    case MainLoad::None:
        return "worker alone";
    case MainLoad::Update:
        return "worker, update every 1 ms";
    case MainLoad::UpdateAndSnapshot:
        return "worker, update + snapshot every 1 ms";
    }
    return "";
}

void runWorkerPass(long reports, MainLoad load) {
    resetFakeSystem();
    fakeSystem.devices.resize(1);
    fakeSystem.devices[0].interfaceName =
        L"\\\\?\\HID#VID_046D&PID_C08B#7&1a2b3c&0&0000#{378de44c-56ef-11d1-bc8c-00a0c91405dd}";
    fakeSystem.devices[0].hidProduct = L"Swift 5";
    fakeSystem.devices[0].hidManufacturer = L"Brindle";
    FakeReport report;
    report.device = fakeDeviceHandle(0);
    fakeSystem.reports.push_back(report);  // every flooded message carries lParam 1: this report

    RateAnalyzer engine;
    passEngine = &engine;
    RawInputMonitor monitor(fakeApi());
    monitor.setCallback(onReport);
    monitor.start();
    monitor.setRunning(true);
    HWND window = FindWindowW(L"CRVL_HID_MessageWindow", L"CRVL HID");
    if (window == nullptr || monitor.selectedIndex() != 0) {
        std::fprintf(stderr, "the monitor did not start over the fake system\n");
        std::exit(1);
    }

    std::atomic<bool> stopLoad{false};
    std::thread mainLoop;
    if (load != MainLoad::None) {
        mainLoop = std::thread([&] {
            while (!stopLoad.load()) {
                engine.update();
                if (load == MainLoad::UpdateAndSnapshot) (void)engine.snapshot();
                Sleep(1);
            }
        });
    }

    flood(passName(load), window, reports);

    stopLoad.store(true);
    if (mainLoop.joinable()) mainLoop.join();
    monitor.setRunning(false);
    monitor.stop();
    forgetReceiver();
    passEngine = nullptr;
}

}  // namespace

int main(int argc, char** argv) {
    const long reports = argc > 1 ? std::atol(argv[1]) : 200000;
    if (reports <= 0) {
        std::fputs("usage: input-capacity-bench.exe [REPORTS]\n", stderr);
        return 2;
    }
    timeBeginPeriod(1);
    runBarePass(reports);
    runWorkerPass(reports, MainLoad::None);
    runWorkerPass(reports, MainLoad::Update);
    runWorkerPass(reports, MainLoad::UpdateAndSnapshot);
    timeEndPeriod(1);
    return 0;
}
