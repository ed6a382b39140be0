#include "input/raw_input_monitor.h"

#include "diag/debug_log.h"
#include "input/background_throttle_registry.h"
#include "input/device_enumeration.h"
#include "input/device_naming.h"
#include "input/monitor_error.h"
#include "input/monitor_state.h"
#include "input/system_error_text.h"

namespace {

const wchar_t* const kWindowClassName = L"CRVL_HID_MessageWindow";
const wchar_t* const kWindowName = L"CRVL HID";
const USHORT kUsagePageGenericDesktop = 1;
const USHORT kUsageMouse = 2;

}  // namespace

RawInputMonitor::State::State(const RawInputApi& systemCalls)
    : api(systemCalls), readyEvent(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {}

RawInputMonitor::State::~State() = default;

void RawInputMonitor::State::reportError(int32_t kind, DWORD code, const char* what) {
    error.kind = kind;
    error.code = code;
    error.message = formatMonitorErrorMessage(what, code, systemErrorText(code));
}

void RawInputMonitor::State::clearDevices() {
    contexts.clear();
    devices.clear();
    selectedIndex.store(-1);
}

int32_t RawInputMonitor::State::chooseDefaultDevice() const {
    return ::chooseDefaultDevice(devices);
}

void RawInputMonitor::State::applyDefaultChoice() {
    const int32_t index = chooseDefaultDevice();
    selectedIndex.exchange(index);
    selectedContext.store(index >= 0 && static_cast<std::size_t>(index) < contexts.size() ? contexts[index].get()
                                                                                          : nullptr);
}

void RawInputMonitor::State::enumerateDevices() {
    // Read with every list, so that a change is seen at the next arrival or removal.
    const BackgroundThrottle readThrottle = readBackgroundThrottle(api);

    // Every question to the system is asked with no lock held: opening a device, its HID
    // strings, the device tree and above all the hub's requests can take as long as a slow or
    // suspended hub makes them, and the main thread takes the lock every frame. The new list
    // is built aside; only the swap and the choice happen under the lock.
    std::vector<RAWINPUTDEVICELIST> list;
    const DeviceListResult result = readRawDeviceList(api, list);
    std::vector<MouseDevice> newDevices;
    std::vector<std::unique_ptr<DeviceContext>> newContexts;
    std::vector<std::pair<HANDLE, DeviceContext*>> newHandleTable;
    if (result == DeviceListResult::Listed) {
        ListedMice mice{newDevices, newContexts, newHandleTable};
        describeMice(api, list, mice);
    }

    std::lock_guard<std::mutex> lock(mutex);
    throttle = readThrottle;
    // Unavailable: the previous list, its contexts and its handle table stay as they were.
    if (result != DeviceListResult::Unavailable) {
        // The previous contexts leave in the locals and are released after the unlock, when
        // the choice below no longer names any of them.
        devices.swap(newDevices);
        contexts.swap(newContexts);
        handleTable.swap(newHandleTable);
    }
    applyDefaultChoice();
}

void RawInputMonitor::State::onDeviceChange(WPARAM change) {
    debugLog("device change: %s", LOWORD(change) == GIDC_ARRIVAL ? "arrival" : "removal");
    enumerateDevices();
}

void RawInputMonitor::State::workerMain() {
    // The stamp is only as good as the wait before it: the worker must run as soon as a
    // report is queued, ahead of the dashboard's drawing and of other programs. It blocks in
    // its message loop between reports, so the priority costs nothing while the mouse rests.
    // A refusal leaves it at normal priority, which still works.
    SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_TIME_CRITICAL);

    HINSTANCE module = GetModuleHandleW(nullptr);

    WNDCLASSEXW windowClass = {};
    windowClass.cbSize = sizeof windowClass;
    windowClass.lpfnWndProc = windowProc;
    windowClass.hInstance = module;
    windowClass.lpszClassName = kWindowClassName;
    RegisterClassExW(&windowClass);  // a missing class shows as the window's failure below

    HWND hwnd =
        api.createWindowExW(0, kWindowClassName, kWindowName, WS_POPUP, 0, 0, 0, 0, nullptr, nullptr, module, this);
    const DWORD createError = GetLastError();
    window.exchange(hwnd);
    if (hwnd == nullptr) {
        {
            std::lock_guard<std::mutex> lock(mutex);
            reportError(4, createError, "CreateWindowEx (隐藏消息窗口)");
        }
        SetEvent(readyEvent);
        return;
    }

    RAWINPUTDEVICE device = {};
    device.usUsagePage = kUsagePageGenericDesktop;
    device.usUsage = kUsageMouse;
    device.dwFlags = RIDEV_INPUTSINK | RIDEV_DEVNOTIFY;  // also in the background; arrival/removal notices
    device.hwndTarget = hwnd;
    if (api.registerRawInputDevices(&device, 1, sizeof device)) {
        enumerateDevices();
    } else {
        const DWORD code = GetLastError();
        std::lock_guard<std::mutex> lock(mutex);
        reportError(4, code, "RegisterRawInputDevices");
    }
    SetEvent(readyEvent);

    // stop stores its flag before it reads `window`, this thread stored `window` before reading
    // the flag: at least one of the two sees the other, so the loop below always ends.
    if (stopRequested.load()) DestroyWindow(hwnd);

    MSG message;
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }

    {
        std::lock_guard<std::mutex> lock(mutex);
        clearDevices();
    }
    handleTable.clear();
    selectedContext.store(nullptr);
    window.exchange(nullptr);
    UnregisterClassW(kWindowClassName, module);
}

LRESULT CALLBACK RawInputMonitor::State::windowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    State* self = reinterpret_cast<State*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    switch (message) {
    case WM_NCCREATE: {
        const CREATESTRUCTW* create = reinterpret_cast<const CREATESTRUCTW*>(lParam);
        SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
        break;
    }
    case WM_CLOSE:
        DestroyWindow(hwnd);
        return 0;
    case WM_DESTROY:
        PostQuitMessage(0);
        return 0;
    case WM_INPUT_DEVICE_CHANGE:
        if (self != nullptr) self->onDeviceChange(wParam);
        return 0;
    case WM_INPUT:
        if (self != nullptr) self->onRawInput(wParam, reinterpret_cast<HRAWINPUT>(lParam));
        break;  // the default procedure releases the raw-input data
    default:
        break;
    }
    return DefWindowProcW(hwnd, message, wParam, lParam);
}

RawInputMonitor::RawInputMonitor() : RawInputMonitor(systemRawInputApi()) {}

RawInputMonitor::RawInputMonitor(const RawInputApi& api) : state_(new State(api)) {}

RawInputMonitor::~RawInputMonitor() {
    stop();
    if (state_->readyEvent != nullptr) CloseHandle(state_->readyEvent);
}

void RawInputMonitor::setCallback(ReportCallback callback) {
    state_->callback = std::move(callback);
}

void RawInputMonitor::start() {
    State* state = state_.get();
    if (state->thread.joinable()) return;
    // Only a start after a stop finds these set.
    state->stopRequested.store(false);
    ResetEvent(state->readyEvent);
    state->thread = std::thread([state] { state->workerMain(); });
    WaitForSingleObject(state->readyEvent, state->api.startWaitMs);
}

void RawInputMonitor::stop() {
    State* state = state_.get();
    state->stopRequested.store(true);
    HWND hwnd = state->window.load();
    if (hwnd != nullptr) PostMessageW(hwnd, WM_CLOSE, 0, 0);
    if (state->thread.joinable()) state->thread.join();
}

std::vector<MouseDevice> RawInputMonitor::devices() const {
    std::lock_guard<std::mutex> lock(state_->mutex);
    return state_->devices;
}

MonitorError RawInputMonitor::lastError() const {
    std::lock_guard<std::mutex> lock(state_->mutex);
    return state_->error;
}

int32_t RawInputMonitor::selectedIndex() const {
    return state_->selectedIndex.load();
}

void RawInputMonitor::selectDevice(int32_t index) {
    State* state = state_.get();
    std::lock_guard<std::mutex> lock(state->mutex);
    if (index < 0 || static_cast<std::size_t>(index) >= state->devices.size()) index = -1;
    state->selectedIndex.store(index);
    state->selectedContext.store(index >= 0 && static_cast<std::size_t>(index) < state->contexts.size()
                                     ? state->contexts[index].get()
                                     : nullptr);
}

void RawInputMonitor::setRunning(bool running) {
    state_->running.store(running);
}

BackgroundThrottle RawInputMonitor::backgroundThrottle() const {
    std::lock_guard<std::mutex> lock(state_->mutex);
    return state_->throttle;
}

DeliveryCounts RawInputMonitor::deliveryCounts() const {
    // Background first: the worker counts a report as delivered before it counts it as a
    // background one, so the pair read here never has more background than delivered reports.
    DeliveryCounts counts;
    counts.background = state_->backgroundReports.load();
    counts.delivered = state_->deliveredReports.load();
    return counts;
}
