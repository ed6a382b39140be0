/*
 * Lists the raw input devices and builds a description of each mouse among them. readRawDeviceList
 * fills the list that describeMice then walks, collecting for each mouse its interface name, HID
 * strings, device tree name and USB link before describeDevice turns these facts into one entry.
 * The interface name is the key to the other lookups, so it is read first. Results are appended to
 * the caller's ListedMice, whose three containers grow in step.
 */
#include "input/device_enumeration.h"

#include <cwchar>

#include "diag/debug_log.h"
#include "input/device_naming.h"
#include "input/usb_link_query.h"

namespace {

// A device that arrives between the count and the list makes the second call fail; the count
// and the list are asked again this many times in all before the old list is kept.
const int kDeviceListAttempts = 4;

const int kTreeNodesVisited = 4;  // the device node and up to three ancestors
const ULONG kHidStringBytes = 512;
const ULONG kPropertyBytes = 1024;

std::wstring textUpToNul(const wchar_t* buffer, std::size_t maxUnits) {
    std::size_t length = 0;
    while (length < maxUnits && buffer[length] != L'\0') ++length;
    return std::wstring(buffer, length);
}

std::wstring readInterfaceName(const RawInputApi& api, HANDLE device) {
    UINT length = 0;
    api.getRawInputDeviceInfoW(device, RIDI_DEVICENAME, nullptr, &length);
    if (length == 0) return std::wstring();
    // For RIDI_DEVICENAME the length counts characters, not bytes, and can include the terminator,
    // hence the trimming of trailing NULs below.
    std::wstring name(length, L'\0');
    if (api.getRawInputDeviceInfoW(device, RIDI_DEVICENAME, &name[0], &length) == static_cast<UINT>(-1)) {
        return std::wstring();
    }
    while (!name.empty() && name.back() == L'\0') name.pop_back();
    return name;
}

// The device's own product and manufacturer strings; either stays empty when its request fails.
void readHidStrings(const RawInputApi& api, const std::wstring& interfaceName, DeviceFacts& facts) {
    // Desired access 0 is enough for the string requests, and it matters: Windows holds mice open
    // exclusively, so asking for read access would be refused.
    HANDLE file = api.createFileW(interfaceName.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                  0, nullptr);
    if (file == INVALID_HANDLE_VALUE || file == nullptr) return;
    wchar_t product[kHidStringBytes / sizeof(wchar_t)] = {};
    if (api.hidGetProductString(file, product, kHidStringBytes)) {
        // The search for the NUL is bounded by the 256 characters of the buffer, so a string that
        // fills it completely is not read past its end.
        facts.hidProduct = textUpToNul(product, kHidStringBytes / sizeof(wchar_t));
    }
    wchar_t manufacturer[kHidStringBytes / sizeof(wchar_t)] = {};
    if (api.hidGetManufacturerString(file, manufacturer, kHidStringBytes)) {
        facts.hidManufacturer = textUpToNul(manufacturer, kHidStringBytes / sizeof(wchar_t));
    }
    api.closeHandle(file);
}

// The first friendly name or description that is not generic, from the device node upwards.
std::wstring readTreeName(const RawInputApi& api, const std::wstring& interfaceName) {
    std::wstring instanceId = instanceIdFromInterfaceName(interfaceName);
    DEVINST node = 0;
    if (api.locateDevNodeW(&node, &instanceId[0], CM_LOCATE_DEVNODE_NORMAL) != CR_SUCCESS) return std::wstring();

    const ULONG properties[] = {CM_DRP_FRIENDLYNAME, CM_DRP_DEVICEDESC};
    for (int visited = 1;; ++visited) {
        for (ULONG property : properties) {
            wchar_t buffer[kPropertyBytes / sizeof(wchar_t)] = {};
            // Set again for each request, because the call overwrites it with the size of the data
            // it found.
            ULONG size = kPropertyBytes;
            if (api.getDevNodeRegistryPropertyW(node, property, nullptr, buffer, &size, 0) == CR_SUCCESS) {
                std::wstring text = textUpToNul(buffer, kPropertyBytes / sizeof(wchar_t));
                if (!isGenericName(text)) return text;
            }
        }
        DEVINST parent = 0;
        if (api.getParent(&parent, node, 0) != CR_SUCCESS) return std::wstring();
        // visited counts nodes already examined, so the walk ends after the fourth one even if it
        // has a parent.
        if (visited == kTreeNodesVisited) return std::wstring();
        node = parent;
    }
}

}  // namespace

// The list is meaningful only when the result is Listed: after Unavailable it holds the zeroed
// entries of the last attempt.
DeviceListResult readRawDeviceList(const RawInputApi& api, std::vector<RAWINPUTDEVICELIST>& list) {
    for (int attempt = 0; attempt < kDeviceListAttempts; ++attempt) {
        UINT count = 0;
        if (api.getRawInputDeviceList(nullptr, &count, sizeof(RAWINPUTDEVICELIST)) == static_cast<UINT>(-1) ||
            count == 0) {
            return DeviceListResult::Empty;
        }
        list.assign(count, RAWINPUTDEVICELIST{});
        const UINT returned = api.getRawInputDeviceList(list.data(), &count, sizeof(RAWINPUTDEVICELIST));
        if (returned != static_cast<UINT>(-1)) {
            // The second call may return fewer devices than were counted, for instance after an
            // unplug; shrinking drops the zeroed entries left at the end.
            list.resize(returned);
            return DeviceListResult::Listed;
        }
    }
    return DeviceListResult::Unavailable;
}

void describeMice(const RawInputApi& api, const std::vector<RAWINPUTDEVICELIST>& list, ListedMice& mice) {
    for (const RAWINPUTDEVICELIST& entry : list) {
        if (entry.dwType != RIM_TYPEMOUSE) continue;
        std::unique_ptr<DeviceContext> context(new DeviceContext);
        context->handle = entry.hDevice;
        context->interfaceName = readInterfaceName(api, entry.hDevice);

        DeviceFacts facts;
        facts.handle = toDeviceHandle(entry.hDevice);
        facts.interfaceName = context->interfaceName;
        // Without an interface name there is nothing to open or locate, so the mouse is still
        // listed, described from its handle alone.
        if (!facts.interfaceName.empty()) {
            readHidStrings(api, facts.interfaceName, facts);
            facts.treeName = readTreeName(api, facts.interfaceName);
            facts.link = readUsbLink(api, facts.interfaceName);
        }
        const MouseDevice device = describeDevice(facts);
        // Logged before the push, so the size equals the index this mouse is about to get.
        logDeviceMatch(mice.devices.size(), facts, device);

        // The table borrows the pointer while contexts owns the object, whose heap address
        // survives growth of the vector. This must come before the move below, which leaves
        // context null.
        mice.handleTable.emplace_back(entry.hDevice, context.get());
        mice.devices.push_back(device);
        mice.contexts.push_back(std::move(context));
    }
}
