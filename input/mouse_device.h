#pragma once

#include <cstdint>
#include <string>

#include "input/usb_link.h"

// A raw-input device handle (the system's HANDLE) kept as an integer, so this record stays
// portable; the Windows side converts it. 0: none.
using MouseDeviceHandle = std::uintptr_t;

// One listed mouse. Copied freely: the main thread works on copies of the monitor's list.
struct MouseDevice {
    MouseDeviceHandle handle = 0;
    std::string product;       // UTF-8, may be empty
    std::string manufacturer;  // UTF-8, empty unless the product came from the HID string
    std::string transport;     // "USB", "Bluetooth", "I2C" or "ACPI"
    uint32_t vendorId = 0;
    uint32_t productId = 0;
    bool openable = false;
    int32_t penalty = 0;  // 0, or -800 for a device that looks like a touchpad
    UsbLink link;         // the USB link of the mouse or its receiver; empty when unknown
};

// The text shown for a device: "Acme Optical Mouse [USB]", "VID:1234 PID:5678 [USB]".
std::string displayLabel(const MouseDevice& device);
