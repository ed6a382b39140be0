#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "input/mouse_device.h"

// The naming rules of the device list and the automatic choice among its devices: plain functions over the texts the
// system gives, without any system call, so they run in the native tests too.

// Empty, or containing one of the generic phrases ("hid-compliant", "符合 hid 标准", ...) after
// wide lower-casing unit by unit.
bool isGenericName(const std::wstring& name);

// "Bluetooth", "I2C", "ACPI" or "USB" from the markers in a device interface name.
std::string transportFromInterfaceName(const std::wstring& interfaceName);

// The hexadecimal number right after the first `marker` ("VID_", "PID_"), 0 when absent.
uint32_t idAfterMarker(const std::wstring& interfaceName, const wchar_t* marker);

// \\?\HID#VID_1234&PID_5678#7&1a2b3c&0&0000#{guid} -> HID\VID_1234&PID_5678\7&1a2b3c&0&0000
std::wstring instanceIdFromInterfaceName(const std::wstring& interfaceName);

// ASCII lower-casing byte by byte (UTF-8 sequences pass unchanged).
std::string lowerAscii(std::string text);

constexpr int32_t kTouchpadPenalty = -800;

// -800 when lower(product) + " " + lower(interface name) names a touchpad-like device, else 0.
int32_t touchpadPenalty(const std::string& productUtf8, const std::string& interfaceNameUtf8);

// What the system told about one listed mouse; the record is built from it by describeDevice.
struct DeviceFacts {
    MouseDeviceHandle handle = 0;
    std::wstring interfaceName;
    std::wstring hidProduct;
    std::wstring hidManufacturer;
    std::wstring treeName;
    UsbLink link;
};

// The listed record: name choice (HID product string, else tree name), transport, ids, penalty,
// and the USB link as found.
MouseDevice describeDevice(const DeviceFacts& facts);

// The automatic choice: the first openable device that does not look like a touchpad; failing
// that the best of all devices; -1 for an empty list.
int32_t chooseDefaultDevice(const std::vector<MouseDevice>& devices);

// The diagnostic "match:" line for the device about to get list index `index`.
void logDeviceMatch(std::size_t index, const DeviceFacts& facts, const MouseDevice& device);
