#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "input/background_throttle.h"
#include "input/delivery_counts.h"
#include "input/monitor_error.h"
#include "input/mouse_device.h"
#include "input/report_callback.h"

struct RawInputApi;  // input/raw_input_api.h: the worker's system calls

// Owns the input worker thread: a hidden window registered for mouse raw input, the device
// list with its automatic choice, and the delivery of the chosen mouse's report time points.
// All public operations are called from the main thread.

class RawInputMonitor {
public:
    RawInputMonitor();
    explicit RawInputMonitor(const RawInputApi& api);  // tests: fakes for the system calls
    ~RawInputMonitor();
    RawInputMonitor(const RawInputMonitor&) = delete;
    RawInputMonitor& operator=(const RawInputMonitor&) = delete;

    void setCallback(ReportCallback callback);  // once, before start
    void start();                               // waits up to 10 s for the worker's start-up
    void stop();                                // safe any number of times

    std::vector<MouseDevice> devices() const;
    MonitorError lastError() const;
    int32_t selectedIndex() const;
    void selectDevice(int32_t index);
    void setRunning(bool running);
    DeliveryCounts deliveryCounts() const;  // running totals since start
    // Windows' background throttling values, as read with the last device list.
    BackgroundThrottle backgroundThrottle() const;

    struct State;

private:
    std::unique_ptr<State> state_;
};
