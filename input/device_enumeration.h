#pragma once

// The device list as the system gives it, and the description of each listed mouse: the
// worker's enumeration steps, over the raw-input system calls only. Windows only.

#include <windows.h>

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "input/mouse_device.h"
#include "input/raw_input_api.h"

// One listed device as the report path knows it. Its address is its identity: the handle table
// and the chosen context point at it, and the report path compares those pointers.
struct DeviceContext {
    HANDLE handle = nullptr;
    std::wstring interfaceName;
};

// The portable record keeps the system's handle as an integer.
inline MouseDeviceHandle toDeviceHandle(HANDLE handle) {
    return reinterpret_cast<MouseDeviceHandle>(handle);
}

enum class DeviceListResult {
    Listed,       // `list` holds the system's devices
    Empty,        // the system lists no device, or cannot say how many there are
    Unavailable,  // the list kept changing between its count and its copy: no list this time
};

// The system's device list; a device that arrives between the count and the copy makes the
// copy fail, so both are asked again a few times before giving up.
DeviceListResult readRawDeviceList(const RawInputApi& api, std::vector<RAWINPUTDEVICELIST>& list);

// The listed mice, index for index: the portable records, the report path's contexts and the
// handle table that leads from a report's device handle to its context.
struct ListedMice {
    std::vector<MouseDevice>& devices;
    std::vector<std::unique_ptr<DeviceContext>>& contexts;
    std::vector<std::pair<HANDLE, DeviceContext*>>& handleTable;
};

// Appends every mouse of `list` to `mice`, named from its interface name, HID strings and
// device-tree names, with its USB link as its hub tells it.
void describeMice(const RawInputApi& api, const std::vector<RAWINPUTDEVICELIST>& list, ListedMice& mice);
