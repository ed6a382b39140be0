#pragma once

// Fakes for the input worker's system calls: devices with names, HID strings and a device
// tree; scripted reports; failures the test machine cannot produce. One process-wide fake
// (plain function pointers cannot carry state); each test resets it.

#include <windows.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "input/raw_input_api.h"

// One node of a device's tree, from the device node upwards. An empty text makes that
// property request fail.
struct FakeNode {
    std::wstring friendlyName;
    std::wstring description;
};

struct FakeDevice {
    DWORD type = RIM_TYPEMOUSE;
    std::wstring interfaceName;  // empty: the name query reports length 0
    bool openFails = false;
    std::wstring hidProduct;
    bool productFails = false;
    std::wstring hidManufacturer;
    bool manufacturerFails = false;
    std::vector<FakeNode> tree;  // empty: the device node cannot be located
};

struct FakeReport {
    HANDLE device = nullptr;
    DWORD type = RIM_TYPEMOUSE;
    UINT bytes = sizeof(RAWINPUT);  // what the read returns (fewer than 24: a short read)
    bool readFails = false;
    WPARAM code = RIM_INPUT;  // the WM_INPUT wParam: RIM_INPUT or RIM_INPUTSINK
};

struct FakeSystem {
    std::vector<FakeDevice> devices;
    int listFailures = 0;  // how many list calls (the second call) fail next
    bool registrationFails = false;
    bool windowFails = false;
    HANDLE windowGate = nullptr;  // when set, window creation waits for it
    int64_t clockNs = 0;          // the steady clock of the latency line
    std::atomic<int> clockReads{0};
    std::atomic<int> listCalls{0};
    std::atomic<int> openHandles{0};
    std::vector<std::wstring> locatedIds;
    std::vector<FakeReport> reports;  // a report's lParam is its index + 1
};

extern FakeSystem g_fake;

void resetFakeSystem();
RawInputApi fakeApi(DWORD startWaitMs = 10000);
HANDLE fakeDeviceHandle(std::size_t index);
