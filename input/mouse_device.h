#pragma once

#include <cstdint>
#include <string>

// One listed mouse. Copied freely: the main thread works on copies of the monitor's list.
struct MouseDevice {
    void* handle = nullptr;       // raw-input device handle (HANDLE)
    std::string product;          // UTF-8, may be empty
    std::string manufacturer;     // UTF-8, empty unless the product came from the HID string
    std::string transport;        // "USB", "Bluetooth", "I2C" or "ACPI"
    uint32_t vendorId = 0;
    uint32_t productId = 0;
    bool openable = false;
    int32_t penalty = 0;          // 0, or -800 for a device that looks like a touchpad
};

// The text shown for a device: "Acme Optical Mouse [USB]", "VID:1234 PID:5678 [USB]".
std::string displayLabel(const MouseDevice& device);
