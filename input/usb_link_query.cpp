/*
 * Locates the hub port a mouse is attached to and gathers what the hub reports about it.
 * readUsbLink runs the steps in order: findUsbDevice climbs the device tree, portOf and hubPath
 * turn the found node into a port number and a path to open, and the ask functions send their
 * requests through that one hub handle. The replies collect in a HubAnswers, which
 * linkFromHubAnswers turns into the result. A failure before the hub is open gives an empty link;
 * a later one leaves fields of HubAnswers at their defaults.
 */
#include "input/usb_link_query.h"

#include <initguid.h>

#include <usbioctl.h>
#include <usbiodef.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <vector>

#include "input/device_naming.h"

namespace {

// HID node, interface node of a composite device, USB device: a few steps up at most.
constexpr int kLargestWalk = 4;
// Sizes the reply buffer in askConnection; pipes past this number are not read.
constexpr std::size_t kLargestPipes = 32;
constexpr ULONG kDeviceIdUnits = 512;           // MAX_DEVICE_ID_LEN is 200
constexpr USHORT kLargestConfiguration = 4096;  // wTotalLength of real devices is far below
constexpr USHORT kConfigurationHeaderLength = 9;
constexpr USHORT kQualifierLength = 10;
constexpr UCHAR kStandardDeviceToHost = 0x80;
constexpr ULONG kProtocolsUnderstood = 0x7;  // USB 1.1, 2.0 and 3.x

std::wstring deviceId(const RawInputApi& api, DEVINST node) {
    wchar_t buffer[kDeviceIdUnits] = {};
    // One unit less than the buffer holds is offered, so the zero-filled last unit still ends the
    // string.
    if (api.getDeviceIdW(node, buffer, kDeviceIdUnits - 1, 0) != CR_SUCCESS) return std::wstring();
    return buffer;
}

// The USB device of the mouse, and the interface number of a composite device on the way.
struct UsbDeviceNode {
    DEVINST node = 0;
    std::optional<int> interfaceNumber;
};

// Walks up from the mouse's HID node. The first node above it must belong to the USB bus:
// a Bluetooth mouse's ancestors reach the radio, which may itself be a USB device.
std::optional<UsbDeviceNode> findUsbDevice(const RawInputApi& api, const std::wstring& interfaceName) {
    std::wstring instanceId = instanceIdFromInterfaceName(interfaceName);
    DEVINST node = 0;
    if (instanceId.empty() || api.locateDevNodeW(&node, &instanceId[0], CM_LOCATE_DEVNODE_NORMAL) != CR_SUCCESS) {
        return std::nullopt;
    }
    UsbDeviceNode found;
    // A number in the mouse's own id takes precedence; the walk looks for one in a parent's id
    // only when this is empty.
    found.interfaceNumber = interfaceNumberFromInstanceId(instanceId);
    // With a HID node below an MI_01 interface node below the USB device, the first step notes
    // interface 1 and climbs, and the second returns the device.
    for (int step = 0; step < kLargestWalk; ++step) {
        DEVINST parent = 0;
        if (api.getParent(&parent, node, 0) != CR_SUCCESS) return std::nullopt;
        const std::wstring parentId = deviceId(api, parent);
        switch (usbNodeKind(parentId)) {
        // An id that could not be read is empty, lacks the USB prefix and so ends the walk here
        // too.
        case UsbNodeKind::Other:
            return std::nullopt;
        case UsbNodeKind::Interface:
            if (!found.interfaceNumber) found.interfaceNumber = interfaceNumberFromInstanceId(parentId);
            node = parent;
            break;
        case UsbNodeKind::Device:
            found.node = parent;
            return found;
        }
    }
    return std::nullopt;
}

// The port of the hub the device is attached to: its address property.
std::optional<ULONG> portOf(const RawInputApi& api, DEVINST device) {
    ULONG port = 0;
    ULONG bytes = sizeof port;
    // Hub ports count from 1, so an address of 0 names no port.
    if (api.getDevNodeRegistryPropertyW(device, CM_DRP_ADDRESS, nullptr, &port, &bytes, 0) != CR_SUCCESS ||
        bytes != sizeof port || port == 0) {
        return std::nullopt;
    }
    return port;
}

// The path of the hub's GUID_DEVINTERFACE_USB_HUB interface, empty when it has none.
std::wstring hubPath(const RawInputApi& api, DEVINST hub) {
    std::wstring hubId = deviceId(api, hub);
    if (hubId.empty()) return std::wstring();
    GUID hubInterface = GUID_DEVINTERFACE_USB_HUB;
    ULONG units = 0;
    // Even an empty list has its closing null, so fewer than 2 units means there is no path.
    if (api.getDeviceInterfaceListSizeW(&units, &hubInterface, &hubId[0], CM_GET_DEVICE_INTERFACE_LIST_PRESENT) !=
            CR_SUCCESS ||
        units < 2) {
        return std::wstring();
    }
    std::vector<wchar_t> list(units, L'\0');
    if (api.getDeviceInterfaceListW(&hubInterface, &hubId[0], list.data(), units,
                                    CM_GET_DEVICE_INTERFACE_LIST_PRESENT) != CR_SUCCESS) {
        return std::wstring();
    }
    // The list is a run of null-terminated paths; a forced final null keeps the read below inside
    // the buffer.
    list.back() = L'\0';
    return list.data();  // the first of the list
}

// The same buffer carries the request in and the reply out, so the reply may overwrite the
// request's fields. `returned` tells how many bytes of it are valid.
bool askHub(const RawInputApi& api, HANDLE hub, DWORD code, void* buffer, DWORD bytes, DWORD& returned) {
    returned = 0;
    return api.deviceIoControl(hub, code, buffer, bytes, buffer, bytes, &returned, nullptr) != FALSE;
}

// Takes speed and pipes from the _EX request, then the flags from _EX_V2. If the first fails or
// finds no device, `answers` stays untouched and the second is not sent; if only the second fails,
// v2Flags stays empty.
void askConnection(const RawInputApi& api, HANDLE hub, ULONG port, HubAnswers& answers) {
    const std::size_t pipesAt = offsetof(USB_NODE_CONNECTION_INFORMATION_EX, PipeList);
    std::vector<uint8_t> buffer(pipesAt + kLargestPipes * sizeof(USB_PIPE_INFO), 0);
    auto* info = reinterpret_cast<USB_NODE_CONNECTION_INFORMATION_EX*>(buffer.data());
    info->ConnectionIndex = port;
    DWORD returned = 0;
    if (!askHub(api, hub, IOCTL_USB_GET_NODE_CONNECTION_INFORMATION_EX, buffer.data(),
                static_cast<DWORD>(buffer.size()), returned) ||
        returned < pipesAt || info->ConnectionStatus != DeviceConnected) {
        return;
    }
    answers.connected = true;
    answers.speed = info->Speed;
    std::size_t pipes = info->NumberOfOpenPipes;
    // The hub's pipe count may exceed what fitted in the reply: with a count of 5 but bytes for 3
    // whole entries, 3 are read.
    if (pipes > (returned - pipesAt) / sizeof(USB_PIPE_INFO)) pipes = (returned - pipesAt) / sizeof(USB_PIPE_INFO);
    for (std::size_t i = 0; i < pipes; ++i) {
        USB_PIPE_INFO pipe;
        std::memcpy(&pipe, buffer.data() + pipesAt + i * sizeof pipe, sizeof pipe);
        answers.pipes.push_back({pipe.EndpointDescriptor.bEndpointAddress, pipe.EndpointDescriptor.bmAttributes,
                                 pipe.EndpointDescriptor.bInterval});
    }

    USB_NODE_CONNECTION_INFORMATION_EX_V2 v2 = {};
    v2.ConnectionIndex = port;
    v2.Length = sizeof v2;
    v2.SupportedUsbProtocols.ul = kProtocolsUnderstood;
    if (askHub(api, hub, IOCTL_USB_GET_NODE_CONNECTION_INFORMATION_EX_V2, &v2, sizeof v2, returned) &&
        returned >= sizeof v2) {
        answers.v2Flags = v2.Flags.ul;
    }
}

// A standard descriptor of the device at `port`, through the hub; empty when it does not answer.
std::vector<uint8_t> askDescriptor(const RawInputApi& api, HANDLE hub, ULONG port, UCHAR type, USHORT length) {
    const std::size_t dataAt = offsetof(USB_DESCRIPTOR_REQUEST, Data);
    std::vector<uint8_t> buffer(dataAt + length, 0);
    auto* request = reinterpret_cast<USB_DESCRIPTOR_REQUEST*>(buffer.data());
    request->ConnectionIndex = port;
    request->SetupPacket.bmRequest = kStandardDeviceToHost;
    request->SetupPacket.bRequest = USB_REQUEST_GET_DESCRIPTOR;
    // The descriptor type fills the high byte and index 0 the low one: type 2 gives 0x0200.
    request->SetupPacket.wValue = static_cast<USHORT>(type << 8);
    request->SetupPacket.wLength = length;
    DWORD returned = 0;
    // The reply must reach at least the descriptor's length and type bytes, and the type must be
    // the one requested. A descriptor shorter than `length` is accepted and returned at its
    // received size.
    if (!askHub(api, hub, IOCTL_USB_GET_DESCRIPTOR_FROM_NODE_CONNECTION, buffer.data(),
                static_cast<DWORD>(buffer.size()), returned) ||
        returned <= dataAt + 1 || returned > buffer.size() || buffer[dataAt + 1] != type) {
        return {};
    }
    return std::vector<uint8_t>(buffer.begin() + static_cast<std::ptrdiff_t>(dataAt),
                                buffer.begin() + static_cast<std::ptrdiff_t>(returned));
}

// The header first for the total length, then the whole configuration.
std::vector<uint8_t> askConfiguration(const RawInputApi& api, HANDLE hub, ULONG port) {
    const std::vector<uint8_t> header =
        askDescriptor(api, hub, port, USB_CONFIGURATION_DESCRIPTOR_TYPE, kConfigurationHeaderLength);
    if (header.size() < 4) return {};
    // The total is stored low byte first: bytes 0x3B and 0x00 give 59. The limits below bound the
    // second request's buffer.
    const USHORT total = static_cast<USHORT>(header[2] | (header[3] << 8));
    if (total < kConfigurationHeaderLength || total > kLargestConfiguration) return {};
    return askDescriptor(api, hub, port, USB_CONFIGURATION_DESCRIPTOR_TYPE, total);
}

}  // namespace

UsbLink readUsbLink(const RawInputApi& api, const std::wstring& interfaceName) {
    const std::optional<UsbDeviceNode> device = findUsbDevice(api, interfaceName);
    if (!device) return UsbLink();
    const std::optional<ULONG> port = portOf(api, device->node);
    DEVINST hub = 0;
    if (!port || api.getParent(&hub, device->node, 0) != CR_SUCCESS) return UsbLink();
    const std::wstring path = hubPath(api, hub);
    if (path.empty()) return UsbLink();

    HANDLE file = api.createFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE || file == nullptr) return UsbLink();

    // There is no early return between here and closeHandle, which keeps the handle from leaking.
    HubAnswers answers;
    answers.interfaceNumber = device->interfaceNumber;
    askConnection(api, file, *port, answers);
    if (answers.connected) {
        // Open pipes do not say which interface they belong to, so a composite device needs the
        // configuration. Otherwise it is fetched only when no interrupt-IN pipe gave an interval.
        if (answers.interfaceNumber || !pipeInterval(answers.pipes)) {
            answers.configuration = askConfiguration(api, file, *port);
        }
        // linkFromHubAnswers uses the qualifier only at full speed, so other speeds skip the
        // request.
        if (answers.speed == static_cast<uint8_t>(UsbSpeed::Full)) {
            answers.qualifierAnswered =
                !askDescriptor(api, file, *port, USB_DEVICE_QUALIFIER_DESCRIPTOR_TYPE, kQualifierLength).empty();
        }
    }
    api.closeHandle(file);
    return linkFromHubAnswers(answers);
}
