#pragma once

// The USB link of a mouse (or of its wireless receiver): at what speed its hub port runs and how
// often the interrupt-IN endpoint asks to be polled, and from those the highest report rate the
// link allows. Plain rules over what the hub answered, so they run in the native tests too; the
// questions to the hub are asked by input/usb_link_query.cpp.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// The values of the system's USB_DEVICE_SPEED for the first four; SuperSpeedPlus is told apart
// only by the _EX_V2 answer's flags.
enum class UsbSpeed : int32_t {
    Low = 0,
    Full = 1,
    High = 2,
    Super = 3,
    SuperPlus = 4,
};

// Unknown parts stay empty: a Bluetooth or I2C mouse, a hub that does not answer, Wine.
struct UsbLink {
    std::optional<UsbSpeed> speed;
    std::optional<uint32_t> bInterval;  // of the mouse's interrupt-IN endpoint
    // Answers a device-qualifier request (only high-speed capable devices have one) yet runs at
    // full speed: a hub, KVM or front panel in between holds it back.
    bool highSpeedCapable = false;
};

// The highest rate the link allows, in Hz, as Windows polls the endpoint; empty when speed or
// interval is unknown or the interval is not a valid one. Low speed: every 8 ms for bInterval 0
// to 15, 16 ms for 16 to 35, 32 ms above. Full speed: every 2^floor(log2(bInterval)) ms, at most
// 32 ms. High speed and above: every 2^(bInterval - 1) microframes of 125 µs, at most 32
// microframes (4 ms, from bInterval 6 on).
std::optional<float> linkCeilingHz(const UsbLink& link);

// "low", "full", "high", "super", "superPlus": the probe's JSON.
const char* linkSpeedName(UsbSpeed speed);

// The speed of a name linkSpeedName gives; empty for any other text.
std::optional<UsbSpeed> usbSpeedFromName(const std::string& name);

// "linkSpeed":"high","bInterval":1,"ceilingHz":8000: the link as the probe's device list and the
// trace's input note give it, each null when unknown.
std::string linkJsonFields(const UsbLink& link);

// "USB 全速 (12 Mbit/s)" and so on: the dashboard's text.
const char* linkSpeedText(UsbSpeed speed);

// A rate without needless decimals: "8000", "62.5", "31.25".
std::string formatRateHz(float rateHz);

// The device selector's note for a device: "USB 高速 (480 Mbit/s) · bInterval 1 · 最高 8000 Hz";
// the parts that are known, empty when nothing is.
std::string linkSummary(const UsbLink& link);

// One endpoint as the hub lists it among the open pipes, or as the configuration describes it.
struct EndpointInfo {
    uint8_t address = 0;     // bEndpointAddress: bit 7 set for IN
    uint8_t attributes = 0;  // bmAttributes: low two bits 3 for interrupt
    uint8_t interval = 0;    // bInterval
};

// What the mouse's hub said about the mouse's port. Filled by the system side; every field
// that could not be asked stays at its default.
struct HubAnswers {
    bool connected = false;              // the connection query succeeded and a device is connected there
    uint8_t speed = 0;                   // the _EX answer's Speed (a USB_DEVICE_SPEED value)
    std::optional<uint32_t> v2Flags;     // the _EX_V2 answer's Flags, when it answered
    std::vector<EndpointInfo> pipes;     // the open pipes of the _EX answer
    std::vector<uint8_t> configuration;  // the configuration descriptor with all its parts; empty: none
    std::optional<int> interfaceNumber;  // the mouse's interface of a composite device (MI_xx)
    bool qualifierAnswered = false;      // a device-qualifier descriptor came back
};

// The _EX_V2 flags: the device runs at SuperSpeed or higher, and at SuperSpeedPlus or higher.
constexpr uint32_t kOperatingAtSuperSpeed = 0x1;
constexpr uint32_t kOperatingAtSuperSpeedPlus = 0x4;

// Speed, interval and whether it could run faster, from the hub's answers.
UsbLink linkFromHubAnswers(const HubAnswers& answers);

// The smallest bInterval among the interrupt-IN endpoints of the configuration descriptor (of
// `interfaceNumber` only, when given); empty when there is none or the descriptor is malformed.
std::optional<uint32_t> configurationInterval(const std::vector<uint8_t>& configuration,
                                              std::optional<int> interfaceNumber);

// The smallest bInterval among interrupt-IN pipes; empty when there is none.
std::optional<uint32_t> pipeInterval(const std::vector<EndpointInfo>& pipes);

// How a device instance id names its node on the way up from the mouse to its hub.
enum class UsbNodeKind {
    Other,      // not under the USB bus driver (HID, BTHENUM, ACPI, …)
    Interface,  // USB\VID_x&PID_y&MI_01\…: one interface of a composite device
    Device,     // USB\VID_x&PID_y\…: the USB device itself, whose parent is its hub
};
UsbNodeKind usbNodeKind(const std::wstring& instanceId);

// The interface number after "&MI_" (hexadecimal, two digits), empty without one.
std::optional<int> interfaceNumberFromInstanceId(const std::wstring& instanceId);

// The notice when the target the user picked exceeds the link's ceiling: title "此接口最高 N Hz",
// and the advice. Empty title when the target does not exceed it or the ceiling is unknown.
struct LinkNotice {
    std::string title;
    std::string detail;
};
LinkNotice linkCeilingNotice(const UsbLink& link, float targetHz);
