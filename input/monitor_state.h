#pragma once

// The monitor's state behind its handle; shared by the worker, the report path and the
// enumeration sources. Windows only.

#include <windows.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "input/background_throttle.h"
#include "input/device_enumeration.h"
#include "input/monitor_error.h"
#include "input/mouse_device.h"
#include "input/raw_input_api.h"
#include "input/raw_input_monitor.h"
#include "input/report_callback.h"

static_assert(sizeof(RAWINPUTHEADER) == 24, "raw-input header of the x86-64 platform");
static_assert(sizeof(RAWINPUT) == 48, "header followed by the 24-byte mouse data");

struct RawInputMonitor::State {
    explicit State(const RawInputApi& systemCalls);
    ~State();

    const RawInputApi api;  // the system calls (real, or fakes in tests)

    std::atomic<bool> running{false};
    std::atomic<DeviceContext*> selectedContext{nullptr};
    std::atomic<int32_t> droppedReportLogs{0};
    std::atomic<int64_t> nextLatencyLog{0};
    // Reports handed to the callback, and those of them the system marked as arriving while
    // another process owned the foreground window (RIM_INPUTSINK). Only the worker adds.
    std::atomic<int64_t> deliveredReports{0};
    std::atomic<int64_t> backgroundReports{0};
    ReportCallback callback;
    std::vector<MouseDevice> devices;
    std::vector<std::unique_ptr<DeviceContext>> contexts;
    std::atomic<int32_t> selectedIndex{-1};
    MonitorError error;
    BackgroundThrottle throttle;  // read with every device list
    mutable std::mutex mutex;
    std::thread thread;
    HANDLE readyEvent = nullptr;
    std::atomic<HWND> window{nullptr};
    std::vector<std::pair<HANDLE, DeviceContext*>> handleTable;
    RAWINPUT rawBuffer{};

    // Set by stop before it looks at `window`: a worker that had not yet created its window
    // when stop ran (a start that timed out) ends instead of entering its message loop.
    std::atomic<bool> stopRequested{false};

    // Worker thread.
    void workerMain();
    static LRESULT CALLBACK windowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
    void reportError(int32_t kind, DWORD code, const char* what);  // caller holds mutex
    // Describes the devices with no lock held, then swaps the new list in and makes the
    // automatic choice in one hold of the lock.
    void enumerateDevices();
    int32_t chooseDefaultDevice() const;  // caller holds mutex
    void applyDefaultChoice();            // caller holds mutex
    void onRawInput(WPARAM code, HRAWINPUT input);
    void deliverReport(DeviceContext* context, int64_t timePointNs, ReportMotion motion, bool background);
    void onDeviceChange(WPARAM change);
    void clearDevices();  // caller holds mutex
};
