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
    std::wstring instanceId;  // what CM_Get_Device_ID gives; empty: the request fails
    ULONG address = 0;        // the address property (a USB device's port); 0: absent
    bool hub = false;         // has a GUID_DEVINTERFACE_USB_HUB interface (FakeSystem::hubPath)
};

// What the hub answers about a device's port. The port is the USB device node's address.
struct FakeHubPort {
    bool connectionFails = false;
    bool notConnected = false;  // answers, but no device is connected there
    UCHAR speed = 0;            // USB_DEVICE_SPEED of the _EX answer
    bool v2Fails = true;        // the _EX_V2 request (older hubs do not answer it)
    ULONG v2Flags = 0;
    std::vector<std::vector<uint8_t>> pipes;  // endpoint descriptors (7 bytes) of the open pipes
    std::vector<uint8_t> configuration;       // empty: the configuration request fails
    bool answersQualifier = false;            // the device-qualifier request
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
    FakeHubPort port;
};

struct FakeReport {
    HANDLE device = nullptr;
    DWORD type = RIM_TYPEMOUSE;
    UINT bytes = sizeof(RAWINPUT);  // what the read returns (fewer than 24: a short read)
    bool readFails = false;
    WPARAM code = RIM_INPUT;             // the WM_INPUT wParam: RIM_INPUT or RIM_INPUTSINK
    USHORT flags = MOUSE_MOVE_RELATIVE;  // the mouse data's usFlags
    LONG dx = 0;                         // lLastX
    LONG dy = 0;                         // lLastY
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
    bool hubOpenFails = false;
    std::atomic<int> hubQuestions{0};  // device-I/O requests to hubs
    // Values under HKCU\Control Panel\Mouse: a number, or text when `text` is set.
    struct RegistryValue {
        std::wstring name;
        DWORD number = 0;
        std::wstring text;
    };
    std::vector<RegistryValue> mouseSettings;
    std::atomic<int> registryReads{0};
    // A slow or suspended hub, or a device slow to give its product string: the next call of
    // that kind sets `slowCallStarted` (when given), then takes `slowCallMs` before it answers.
    enum class SlowCall { None, Hub, HidProduct };
    SlowCall slowCall = SlowCall::None;
    DWORD slowCallMs = 0;
    HANDLE slowCallStarted = nullptr;
};

extern FakeSystem fakeSystem;

void resetFakeSystem();
RawInputApi fakeApi(DWORD startWaitMs = 10000);
HANDLE fakeDeviceHandle(std::size_t index);

// The hub interface path of device `index`'s hub.
std::wstring fakeHubPath(std::size_t index);
