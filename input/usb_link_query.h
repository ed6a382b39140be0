#pragma once

// Asks the hub of a USB mouse about the mouse's port: walks up from the raw-input device's
// instance to the USB device and its hub with the configuration manager, then asks the hub for
// the connection's speed, the interrupt-IN endpoint's interval and whether the device could
// run at high speed. Thin calls only; the rules are in input/usb_link.h. Windows only.

#include <string>

#include "input/raw_input_api.h"
#include "input/usb_link.h"

// Nothing known (an empty link) for anything but a USB device whose hub answers: a Bluetooth or
// I2C mouse, a failed call, Wine. Never reports an error.
UsbLink readUsbLink(const RawInputApi& api, const std::wstring& interfaceName);
