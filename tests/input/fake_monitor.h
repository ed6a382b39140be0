/*
 * Runs a RawInputMonitor over the fake system so a test can feed it reports and read back what its
 * callback got. SetUp clears the fakes, the test fills fakeSystem.devices with the help of the
 * builders here, and startMonitor then sets the callback and starts the monitor. A report is
 * stored in fakeSystem.reports and its position travels in the window message; what the callback
 * receives is kept under deliveredMutex.
 */
#pragma once

// A monitor over the fake system calls, with a real hidden window on its real worker thread:
// reports and device notices are sent to that window and handled before the send returns.

#include <gtest/gtest.h>

#include <windows.h>

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "fake_system.h"
#include "input/raw_input_monitor.h"

// The fakes' instanceIdOf turns this form back into an instance id, so the prefix, the #
// separators and the #{ before the GUID have to stay as they are.
inline std::wstring hidInterfaceName(const wchar_t* ids, const wchar_t* instance = L"7&1a2b3c&0&0000") {
    return std::wstring(L"\\\\?\\HID#") + ids + L"#" + instance + L"#{378de44c-56ef-11d1-bc8c-00a0c91405dd}";
}

inline FakeDevice usbMouse(const wchar_t* ids = L"VID_046D&PID_C08B", const wchar_t* product = L"Swift 5",
                           const wchar_t* manufacturer = L"Brindle") {
    FakeDevice device;
    device.interfaceName = hidInterfaceName(ids);
    device.hidProduct = product;
    device.hidManufacturer = manufacturer;
    return device;
}

inline FakeDevice touchpad() {
    FakeDevice device;
    device.interfaceName = hidInterfaceName(L"VID_04F3&PID_3140&Col01", L"5&2a0b1c&0&0000");
    device.hidProduct = L"Tessel Touchpad";
    device.hidManufacturer = L"Tessel";
    return device;
}

const wchar_t* const kHubId = L"USB\\ROOT_HUB30\\4&2D6B1A0&0&0";
const ULONG kPort = 3;

// The seven bytes of a USB endpoint descriptor: length 7, type 5, address, attributes 3 for
// interrupt, packet size 8 with the low byte first, and interval.
inline std::vector<uint8_t> interruptIn(uint8_t address, uint8_t interval) {
    return {7, 5, address, 3, 8, 0, interval};
}

// A mouse on port 3 of a root hub: HID node, USB device, hub.
inline FakeDevice mouseOnHub(UCHAR speed, uint8_t interval) {
    FakeDevice device = usbMouse(L"VID_046D&PID_C08B");
    // Ordered from child to parent, because the fakes take the next entry as a node's parent. The
    // port number is the address of the USB device node; the hub's own address stays 0.
    device.tree = {
        {L"", L"", L"HID\\VID_046D&PID_C08B\\7&1A2B3C&0&0000"},
        {L"", L"", L"USB\\VID_046D&PID_C08B\\5&ABC&0&3", kPort},
        {L"", L"", kHubId, 0, true},
    };
    device.port.speed = speed;
    device.port.pipes = {interruptIn(0x81, interval)};
    return device;
}

class FakeMonitorTest : public ::testing::Test {
protected:
    void SetUp() override { resetFakeSystem(); }

    // Members are destroyed in reverse order, so without this reset the vectors and the mutex
    // would go before the monitor whose callback uses them. Handles are counted once the monitor
    // is gone.
    void TearDown() override {
        if (monitor) monitor->stop();
        monitor.reset();
        EXPECT_EQ(fakeSystem.openHandles.load(), 0) << "every opened device is closed again";
    }

    void startMonitor(DWORD startWaitMs = 10000) {
        monitor.reset(new RawInputMonitor(fakeApi(startWaitMs)));
        monitor->setCallback([this](int64_t timePointNs, ReportMotion motion, bool background) {
            // Both vectors grow under one lock, so an index means the same report in each.
            std::lock_guard<std::mutex> lock(deliveredMutex);
            delivered.push_back(timePointNs);
            deliveredWith.push_back({motion, background});
        });
        monitor->start();
    }

    static HWND window() { return FindWindowW(L"CRVL_HID_MessageWindow", L"CRVL HID"); }

    // One WM_INPUT, handled on the worker before this returns.
    void sendReport(const FakeReport& report) {
        // Stored before the send, since the message carries the position counted from 1: the first
        // report travels as 1 and is read from reports[0].
        fakeSystem.reports.push_back(report);
        HWND hwnd = window();
        ASSERT_NE(hwnd, nullptr);
        SendMessageW(hwnd, WM_INPUT, report.code, static_cast<LPARAM>(fakeSystem.reports.size()));
    }

    void sendReportOf(std::size_t device) {
        FakeReport report;
        report.device = fakeDeviceHandle(device);
        sendReport(report);
    }

    void sendDeviceChange(WPARAM change) {
        HWND hwnd = window();
        ASSERT_NE(hwnd, nullptr);
        SendMessageW(hwnd, WM_INPUT_DEVICE_CHANGE, change, 0);
    }

    std::vector<int64_t> deliveredReports() {
        std::lock_guard<std::mutex> lock(deliveredMutex);
        return delivered;
    }

    // What the callback got beside each time point.
    struct Delivery {
        ReportMotion motion;
        bool background;
    };
    std::vector<Delivery> deliveries() {
        std::lock_guard<std::mutex> lock(deliveredMutex);
        return deliveredWith;
    }

    std::vector<std::string> labels() const {
        std::vector<std::string> result;
        for (const MouseDevice& device : monitor->devices()) result.push_back(displayLabel(device));
        return result;
    }

    std::unique_ptr<RawInputMonitor> monitor;
    std::mutex deliveredMutex;
    std::vector<int64_t> delivered;
    std::vector<Delivery> deliveredWith;
};
