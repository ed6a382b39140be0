/*
 * Answers the Windows calls behind a RawInputApi table from one global, fakeSystem, so a test can
 * script devices, hub ports, registry values and failures. Handles and tree nodes are numbers
 * computed from a device's index, which the fakes decode again to find its data. The tree fakes
 * lead from an interface name up to a hub, whose path opens to a handle that answers questions
 * about the port. Windows are the exception: they are really created. State outlives a test, so
 * resetFakeSystem has to run before the next one fills in its devices.
 */
#include "fake_system.h"

#include <usbioctl.h>

#include <cstddef>
#include <cstring>

FakeSystem fakeSystem;

namespace {

// A handle is its base plus the device index, so device 2 is 0x1002 in the raw input list, 0x5002
// as an open HID file and 0x9002 as an open hub. The bases lie 0x4000 apart, which keeps the three
// kinds distinct for fewer devices than that.
const uintptr_t kDeviceHandleBase = 0x1000;
const uintptr_t kFileHandleBase = 0x5000;
const uintptr_t kHubHandleBase = 0x9000;

// Gives -1 for a handle of another kind or one past the current device list, so a fake can refuse
// a handle that was passed to the wrong call.
int deviceIndex(HANDLE handle, uintptr_t base) {
    const uintptr_t value = reinterpret_cast<uintptr_t>(handle);
    if (value < base || value >= base + fakeSystem.devices.size()) return -1;
    return static_cast<int>(value - base);
}

// Once armed, the first call of that kind takes its time; the rest answer at once.
void takeTimeIf(FakeSystem::SlowCall call) {
    if (fakeSystem.slowCall != call) return;
    // Disarmed before the sleep, so a later call of the same kind doesn't wait too. The event is
    // set before the sleep as well, which lets a test act while the call is still in progress.
    fakeSystem.slowCall = FakeSystem::SlowCall::None;
    if (fakeSystem.slowCallStarted != nullptr) SetEvent(fakeSystem.slowCallStarted);
    Sleep(fakeSystem.slowCallMs);
}

HWND WINAPI fakeCreateWindowExW(DWORD exStyle, LPCWSTR className, LPCWSTR windowName, DWORD style, int x, int y,
                                int width, int height, HWND parent, HMENU menu, HINSTANCE instance, LPVOID param) {
    // With a gate set, creation blocks until the test signals it, which holds up the thread that
    // is creating the window. The gate comes before the failure check, so a creation can be both
    // late and failed.
    if (fakeSystem.windowGate != nullptr) WaitForSingleObject(fakeSystem.windowGate, INFINITE);
    if (fakeSystem.windowFails) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    return CreateWindowExW(exStyle, className, windowName, style, x, y, width, height, parent, menu, instance, param);
}

BOOL WINAPI fakeRegisterRawInputDevices(PCRAWINPUTDEVICE devices, UINT count, UINT size) {
    // Accepts exactly one registration, for usage page 1 and usage 2, the generic mouse. The flags
    // must match exactly: RIDEV_INPUTSINK brings reports while another program is in front, and
    // RIDEV_DEVNOTIFY brings the device change messages. Both need a target window.
    if (fakeSystem.registrationFails || count != 1 || size != sizeof(RAWINPUTDEVICE) || devices[0].usUsagePage != 1 ||
        devices[0].usUsage != 2 || devices[0].dwFlags != (RIDEV_INPUTSINK | RIDEV_DEVNOTIFY) ||
        devices[0].hwndTarget == nullptr) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    return TRUE;
}

UINT WINAPI fakeGetRawInputData(HRAWINPUT input, UINT command, LPVOID data, PUINT size, UINT headerSize) {
    // The handle is the report's position counted from 1, as sendReport passes it, so 0 and
    // anything past the end are refused.
    const uintptr_t token = reinterpret_cast<uintptr_t>(input);
    if (command != RID_INPUT || headerSize != sizeof(RAWINPUTHEADER) || token == 0 ||
        token > fakeSystem.reports.size()) {
        return static_cast<UINT>(-1);
    }
    const FakeReport& report = fakeSystem.reports[token - 1];
    if (report.readFails || *size < sizeof(RAWINPUT)) return static_cast<UINT>(-1);
    RAWINPUT record = {};
    record.header.dwType = report.type;
    record.header.dwSize = report.bytes;
    record.header.hDevice = report.device;
    record.data.mouse.usFlags = report.flags;
    record.data.mouse.lLastX = report.dx;
    record.data.mouse.lLastY = report.dy;
    // Copies no more than the report's stated size, so a short report leaves the rest of the
    // caller's buffer untouched. The stated size is also returned as it is, even when it is larger
    // than the record.
    std::memcpy(data, &record, report.bytes < sizeof record ? report.bytes : sizeof record);
    return report.bytes;
}

UINT WINAPI fakeGetRawInputDeviceList(PRAWINPUTDEVICELIST list, PUINT count, UINT size) {
    // Counts the size queries as well as the fetches, so one successful listing in two steps adds
    // 2.
    ++fakeSystem.listCalls;
    if (size != sizeof(RAWINPUTDEVICELIST)) return static_cast<UINT>(-1);
    const UINT available = static_cast<UINT>(fakeSystem.devices.size());
    if (list == nullptr) {
        *count = available;
        return 0;
    }
    // Used up by fetches and not by size queries: with listFailures at 2, the next two fetches
    // fail and the third gets the list, if its buffer is large enough.
    if (fakeSystem.listFailures > 0) {  // a device arrived between the count and the list
        --fakeSystem.listFailures;
        *count = available + 1;
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return static_cast<UINT>(-1);
    }
    if (*count < available) {
        *count = available;
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return static_cast<UINT>(-1);
    }
    for (UINT i = 0; i < available; ++i) {
        list[i].hDevice = fakeDeviceHandle(i);
        list[i].dwType = fakeSystem.devices[i].type;
    }
    return available;
}

UINT WINAPI fakeGetRawInputDeviceInfoW(HANDLE device, UINT command, LPVOID data, PUINT size) {
    const int index = deviceIndex(device, kDeviceHandleBase);
    if (index < 0 || command != RIDI_DEVICENAME) return static_cast<UINT>(-1);
    const std::wstring& name = fakeSystem.devices[index].interfaceName;
    // Sizes here are in characters and include the terminator, so a name of 10 characters needs
    // 11. An empty name reports 0, and a fetch of it copies nothing and returns 0.
    const UINT needed = name.empty() ? 0 : static_cast<UINT>(name.size() + 1);
    if (data == nullptr) {
        *size = needed;
        return 0;
    }
    if (*size < needed) return static_cast<UINT>(-1);
    std::memcpy(data, name.c_str(), needed * sizeof(wchar_t));
    return needed;
}

HANDLE WINAPI fakeCreateFileW(LPCWSTR name, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES, DWORD disposition,
                              DWORD flags, HANDLE) {
    // Hub paths are tried before device names because the two need different rights: a hub opens
    // with GENERIC_WRITE and write sharing, a device with zero access and read and write sharing.
    // A path that matches a hub never falls through to the device search.
    for (std::size_t i = 0; i < fakeSystem.devices.size(); ++i) {
        if (fakeHubPath(i) != name) continue;
        if (fakeSystem.hubOpenFails || access != GENERIC_WRITE || share != FILE_SHARE_WRITE ||
            disposition != OPEN_EXISTING) {
            SetLastError(ERROR_ACCESS_DENIED);
            return INVALID_HANDLE_VALUE;
        }
        ++fakeSystem.openHandles;
        return reinterpret_cast<HANDLE>(kHubHandleBase + i);
    }
    if (access != 0 || share != (FILE_SHARE_READ | FILE_SHARE_WRITE) || disposition != OPEN_EXISTING || flags != 0) {
        return INVALID_HANDLE_VALUE;
    }
    for (std::size_t i = 0; i < fakeSystem.devices.size(); ++i) {
        // A device marked openFails is passed over, so the open ends as file not found unless a
        // later device has the same name.
        if (fakeSystem.devices[i].interfaceName == name && !fakeSystem.devices[i].openFails) {
            ++fakeSystem.openHandles;
            return reinterpret_cast<HANDLE>(kFileHandleBase + i);
        }
    }
    SetLastError(ERROR_FILE_NOT_FOUND);
    return INVALID_HANDLE_VALUE;
}

BOOLEAN copyHidString(const std::wstring& text, bool fails, PVOID buffer, ULONG bytes) {
    // The size is in bytes and has to cover the terminator: "Swift 5" has 7 characters and needs
    // 16 bytes. Text that doesn't fit fails as a whole and leaves the buffer untouched.
    if (fails || (text.size() + 1) * sizeof(wchar_t) > bytes) return FALSE;
    std::memcpy(buffer, text.c_str(), (text.size() + 1) * sizeof(wchar_t));
    return TRUE;
}

BOOLEAN WINAPI fakeHidGetProductString(HANDLE file, PVOID buffer, ULONG bytes) {
    takeTimeIf(FakeSystem::SlowCall::HidProduct);
    const int index = deviceIndex(file, kFileHandleBase);
    if (index < 0) return FALSE;
    return copyHidString(fakeSystem.devices[index].hidProduct, fakeSystem.devices[index].productFails, buffer, bytes);
}

BOOLEAN WINAPI fakeHidGetManufacturerString(HANDLE file, PVOID buffer, ULONG bytes) {
    const int index = deviceIndex(file, kFileHandleBase);
    if (index < 0) return FALSE;
    return copyHidString(fakeSystem.devices[index].hidManufacturer, fakeSystem.devices[index].manufacturerFails, buffer,
                         bytes);
}

BOOL WINAPI fakeCloseHandle(HANDLE file) {
    // Takes HID file and hub handles but not the handles of the raw input list, which are never
    // opened. A refused handle leaves the count alone, so the check for 0 after a test still shows
    // the missing close.
    if (deviceIndex(file, kFileHandleBase) < 0 && deviceIndex(file, kHubHandleBase) < 0) return FALSE;
    --fakeSystem.openHandles;
    return TRUE;
}

// Device-tree nodes: device index * 16 + depth + 1 (0 is no node).
DEVINST nodeOf(std::size_t device, std::size_t depth) {
    // Device 1 at depth 2 is 1 * 16 + 2 + 1 = 19, and findNode gets back 18 / 16 = 1 and 18 % 16 =
    // 2. A tree can therefore hold at most 16 nodes before its numbers run into the next device's.
    return static_cast<DEVINST>(device * 16 + depth + 1);
}

// Drops the prefix and the interface GUID and turns # into a backslash, so
// HID#VID_046D&PID_C08B#7&1a2b3c&0&0000 becomes HID\VID_046D&PID_C08B\7&1a2b3c&0&0000. A name
// without #{ is kept to its end.
std::wstring instanceIdOf(const std::wstring& interfaceName) {
    // Written out here rather than taken from the code under test.
    std::wstring id = interfaceName.substr(0, interfaceName.find(L"#{"));
    if (id.rfind(L"\\\\?\\", 0) == 0) id = id.substr(4);
    for (wchar_t& c : id) c = c == L'#' ? L'\\' : c;
    return id;
}

CONFIGRET WINAPI fakeLocateDevNodeW(PDEVINST node, DEVINSTID_W id, ULONG flags) {
    // Recorded before any check, so a test also sees the ids of lookups that fail.
    fakeSystem.locatedIds.push_back(id);
    if (flags != CM_LOCATE_DEVNODE_NORMAL) return CR_INVALID_FLAG;
    for (std::size_t i = 0; i < fakeSystem.devices.size(); ++i) {
        // The id is compared with the one made from the interface name, case included, and not
        // with the instanceId stored in the tree. A device with an empty tree is never found.
        if (!fakeSystem.devices[i].tree.empty() && instanceIdOf(fakeSystem.devices[i].interfaceName) == id) {
            *node = nodeOf(i, 0);
            return CR_SUCCESS;
        }
    }
    return CR_NO_SUCH_DEVNODE;
}

// Returns null for node 0, an unknown device or a depth past the end of its tree. The pointer
// refers into fakeSystem.devices and holds until the devices or that tree change.
const FakeNode* findNode(DEVINST node, std::size_t* device = nullptr, std::size_t* depth = nullptr) {
    if (node == 0) return nullptr;
    const std::size_t d = (node - 1) / 16;
    const std::size_t level = (node - 1) % 16;
    if (d >= fakeSystem.devices.size() || level >= fakeSystem.devices[d].tree.size()) return nullptr;
    if (device != nullptr) *device = d;
    if (depth != nullptr) *depth = level;
    return &fakeSystem.devices[d].tree[level];
}

CONFIGRET WINAPI fakeGetDevNodeRegistryPropertyW(DEVINST node, ULONG property, PULONG, PVOID buffer, PULONG bytes,
                                                 ULONG) {
    const FakeNode* found = findNode(node);
    if (found == nullptr) return CR_NO_SUCH_DEVNODE;
    if (property == CM_DRP_ADDRESS) {
        // Address 0 means the node has no address, so a port in a test has to be 1 or higher.
        if (found->address == 0) return CR_NO_SUCH_VALUE;
        if (*bytes < sizeof(ULONG)) return CR_BUFFER_SMALL;
        std::memcpy(buffer, &found->address, sizeof(ULONG));
        *bytes = sizeof(ULONG);
        return CR_SUCCESS;
    }
    // A property other than the two names gives empty text and so ends as no such value, just like
    // a name that isn't set. The last branch makes the whole expression a temporary, which the
    // const reference keeps alive.
    const std::wstring& text = property == CM_DRP_FRIENDLYNAME ? found->friendlyName
                               : property == CM_DRP_DEVICEDESC ? found->description
                                                               : std::wstring();
    if (text.empty()) return CR_NO_SUCH_VALUE;
    const ULONG needed = static_cast<ULONG>((text.size() + 1) * sizeof(wchar_t));
    if (*bytes < needed) {
        *bytes = needed;
        return CR_BUFFER_SMALL;
    }
    std::memcpy(buffer, text.c_str(), needed);
    *bytes = needed;
    return CR_SUCCESS;
}

CONFIGRET WINAPI fakeGetParent(PDEVINST parent, DEVINST node, ULONG) {
    std::size_t device = 0, depth = 0;
    // The parent is the next entry of the same tree. The last entry has none, and this failure is
    // what ends a walk upwards.
    if (findNode(node, &device, &depth) == nullptr || depth + 1 >= fakeSystem.devices[device].tree.size()) {
        return CR_NO_SUCH_DEVNODE;
    }
    *parent = nodeOf(device, depth + 1);
    return CR_SUCCESS;
}

CONFIGRET WINAPI fakeGetDeviceIdW(DEVINST node, PWCHAR buffer, ULONG units, ULONG) {
    const FakeNode* found = findNode(node);
    if (found == nullptr || found->instanceId.empty()) return CR_NO_SUCH_DEVNODE;
    if (found->instanceId.size() > units) return CR_BUFFER_SMALL;
    std::memcpy(buffer, found->instanceId.c_str(), found->instanceId.size() * sizeof(wchar_t));
    // An id that fills the buffer exactly is returned without a terminator: 20 characters into 20
    // units succeed with no zero at the end. The caller has to allow for that.
    if (found->instanceId.size() < units) buffer[found->instanceId.size()] = L'\0';
    return CR_SUCCESS;
}

// The hub interface of the node with that instance id, as a list of one (or no) path.
std::wstring hubInterfaceList(const GUID* guid, const wchar_t* id) {
    static const GUID kHubInterface = {0xf18a0e88, 0xc30c, 0x11d0, {0x88, 0x15, 0x00, 0xa0, 0xc9, 0x06, 0xbe, 0xd8}};
    if (guid == nullptr || id == nullptr || !IsEqualGUID(*guid, kHubInterface)) return std::wstring(1, L'\0');
    for (std::size_t i = 0; i < fakeSystem.devices.size(); ++i) {
        for (const FakeNode& node : fakeSystem.devices[i].tree) {
            // Two zeros follow the path, one to end the string and one to end the list; an empty
            // list is a single zero. The first device whose tree has the hub id gives the path, so
            // hubs that should answer separately need different ids.
            if (node.hub && node.instanceId == id) return fakeHubPath(i) + std::wstring(2, L'\0');
        }
    }
    return std::wstring(1, L'\0');
}

CONFIGRET WINAPI fakeGetDeviceInterfaceListSizeW(PULONG units, LPGUID guid, DEVINSTID_W id, ULONG flags) {
    if (flags != CM_GET_DEVICE_INTERFACE_LIST_PRESENT) return CR_INVALID_FLAG;
    *units = static_cast<ULONG>(hubInterfaceList(guid, id).size());
    return CR_SUCCESS;
}

CONFIGRET WINAPI fakeGetDeviceInterfaceListW(LPGUID guid, DEVINSTID_W id, PWCHAR buffer, ULONG units, ULONG flags) {
    if (flags != CM_GET_DEVICE_INTERFACE_LIST_PRESENT) return CR_INVALID_FLAG;
    const std::wstring list = hubInterfaceList(guid, id);
    if (list.size() > units) return CR_BUFFER_SMALL;
    std::memcpy(buffer, list.data(), list.size() * sizeof(wchar_t));
    return CR_SUCCESS;
}

// The port of device `index`: the address of its USB device node.
ULONG portOf(std::size_t index) {
    // The first node with an address wins, going up from the device, so a hub that has an address
    // of its own doesn't hide the port below it.
    for (const FakeNode& node : fakeSystem.devices[index].tree) {
        if (node.address != 0) return node.address;
    }
    return 0;
}

BOOL answerConnection(const FakeHubPort& port, ULONG index, LPVOID out, DWORD outBytes, LPDWORD returned) {
    const std::size_t pipesAt = offsetof(USB_NODE_CONNECTION_INFORMATION_EX, PipeList);
    const std::size_t needed = pipesAt + port.pipes.size() * sizeof(USB_PIPE_INFO);
    // The buffer has to hold the fixed part and all pipes; a smaller one fails outright and gets
    // no partial answer.
    if (port.connectionFails || outBytes < needed) {
        SetLastError(ERROR_GEN_FAILURE);
        return FALSE;
    }
    auto* info = static_cast<USB_NODE_CONNECTION_INFORMATION_EX*>(out);
    info->ConnectionIndex = index;
    info->Speed = port.speed;
    // An empty port is still a successful call: the caller has to look at the status, not just the
    // return value.
    info->ConnectionStatus = port.notConnected ? NoDeviceConnected : DeviceConnected;
    info->NumberOfOpenPipes = static_cast<ULONG>(port.pipes.size());
    for (std::size_t i = 0; i < port.pipes.size(); ++i) {
        USB_PIPE_INFO pipe = {};
        // Reads a full endpoint descriptor from each pipe, so an entry in pipes must have at least
        // the seven bytes interruptIn makes.
        std::memcpy(&pipe.EndpointDescriptor, port.pipes[i].data(), sizeof pipe.EndpointDescriptor);
        std::memcpy(static_cast<uint8_t*>(out) + pipesAt + i * sizeof pipe, &pipe, sizeof pipe);
    }
    *returned = static_cast<DWORD>(needed);
    return TRUE;
}

BOOL answerDescriptor(const FakeHubPort& port, LPVOID out, DWORD outBytes, LPDWORD returned) {
    const std::size_t dataAt = offsetof(USB_DESCRIPTOR_REQUEST, Data);
    const auto* request = static_cast<const USB_DESCRIPTOR_REQUEST*>(out);
    const uint8_t qualifier[] = {10, 6, 0x00, 0x02, 0, 0, 0, 64, 1, 0};
    std::vector<uint8_t> data;
    // The high byte of wValue is the descriptor type: 2 asks for the configuration, 6 for the
    // device qualifier. Any other type leaves the data empty and fails below, as do an empty
    // configuration and a device that doesn't answer the qualifier.
    switch (request->SetupPacket.wValue >> 8) {
    case 2:
        data = port.configuration;
        break;
    case 6:
        if (port.answersQualifier) data.assign(qualifier, qualifier + sizeof qualifier);
        break;
    default:
        break;
    }
    // 0x80 is a standard request from device to host and 6 is GET_DESCRIPTOR, so a badly built
    // setup packet fails as a stall would.
    if (data.empty() || request->SetupPacket.bmRequest != 0x80 || request->SetupPacket.bRequest != 6) {
        SetLastError(ERROR_GEN_FAILURE);  // the device stalls the request
        return FALSE;
    }
    // Cut to the length asked for and then to the room left, and still a success: asking for 9
    // bytes of a 34-byte configuration returns the first 9. The caller learns the real amount from
    // the returned size.
    std::size_t count = data.size() < request->SetupPacket.wLength ? data.size() : request->SetupPacket.wLength;
    if (dataAt + count > outBytes) count = outBytes - dataAt;
    std::memcpy(static_cast<uint8_t*>(out) + dataAt, data.data(), count);
    *returned = static_cast<DWORD>(dataAt + count);
    return TRUE;
}

BOOL WINAPI fakeDeviceIoControl(HANDLE hub, DWORD code, LPVOID in, DWORD inBytes, LPVOID out, DWORD outBytes,
                                LPDWORD returned, LPOVERLAPPED) {
    // Counted before the wait and the checks, so slow and refused questions are included.
    ++fakeSystem.hubQuestions;
    takeTimeIf(FakeSystem::SlowCall::Hub);
    // The checks that follow run in this order for a reason: portOf needs a valid index, and the
    // port can be read only once the buffer is known to hold a ULONG.
    const int index = deviceIndex(hub, kHubHandleBase);
    // Every request names the port first, and the hub answers in place.
    if (index < 0 || in != out || inBytes != outBytes || outBytes < sizeof(ULONG) ||
        *static_cast<const ULONG*>(in) != portOf(static_cast<std::size_t>(index))) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    const FakeHubPort& port = fakeSystem.devices[static_cast<std::size_t>(index)].port;
    const ULONG portNumber = portOf(static_cast<std::size_t>(index));
    switch (code) {
    case IOCTL_USB_GET_NODE_CONNECTION_INFORMATION_EX:
        return answerConnection(port, portNumber, out, outBytes, returned);
    case IOCTL_USB_GET_NODE_CONNECTION_INFORMATION_EX_V2: {
        auto* v2 = static_cast<USB_NODE_CONNECTION_INFORMATION_EX_V2*>(out);
        // Length is input here: the caller has to fill in the structure's size before asking, or
        // the request fails as on a hub that doesn't know it.
        if (port.v2Fails || outBytes < sizeof *v2 || v2->Length != sizeof *v2) {
            SetLastError(ERROR_INVALID_FUNCTION);
            return FALSE;
        }
        v2->Flags.ul = port.v2Flags;
        *returned = sizeof *v2;
        return TRUE;
    }
    case IOCTL_USB_GET_DESCRIPTOR_FROM_NODE_CONNECTION:
        return answerDescriptor(port, out, outBytes, returned);
    default:
        SetLastError(ERROR_INVALID_FUNCTION);
        return FALSE;
    }
}

LSTATUS WINAPI fakeRegGetValueW(HKEY key, LPCWSTR subKey, LPCWSTR name, DWORD flags, LPDWORD type, PVOID data,
                                LPDWORD bytes) {
    ++fakeSystem.registryReads;
    // Just the current user's Control Panel\Mouse key exists, and its name is matched with case.
    // The read is counted even when the key is wrong.
    if (key != HKEY_CURRENT_USER || subKey == nullptr || std::wstring(subKey) != L"Control Panel\\Mouse") {
        return ERROR_FILE_NOT_FOUND;
    }
    for (const FakeSystem::RegistryValue& value : fakeSystem.mouseSettings) {
        if (value.name != name) continue;
        // Empty text marks a number and any other text a string. The flags must allow that type,
        // so a caller that accepts one kind gets ERROR_UNSUPPORTED_TYPE for the other.
        if (value.text.empty()) {
            if (!(flags & RRF_RT_REG_DWORD)) return ERROR_UNSUPPORTED_TYPE;
            if (*bytes < sizeof(DWORD)) return ERROR_MORE_DATA;
            std::memcpy(data, &value.number, sizeof(DWORD));
            *bytes = sizeof(DWORD);
            *type = REG_DWORD;
            return ERROR_SUCCESS;
        }
        if (!(flags & RRF_RT_REG_SZ)) return ERROR_UNSUPPORTED_TYPE;
        const DWORD needed = static_cast<DWORD>((value.text.size() + 1) * sizeof(wchar_t));
        if (*bytes < needed) return ERROR_MORE_DATA;
        std::memcpy(data, value.text.c_str(), needed);
        *bytes = needed;
        *type = REG_SZ;
        return ERROR_SUCCESS;
    }
    return ERROR_FILE_NOT_FOUND;
}

int64_t fakeSteadyNow() {
    ++fakeSystem.clockReads;
    // Time stands still until a test changes clockNs, so reports sent without a change in between
    // read the same time.
    return fakeSystem.clockNs;
}

}  // namespace

HANDLE fakeDeviceHandle(std::size_t index) {
    // The index isn't checked: one past the last device gives a handle that the other fakes treat
    // as unknown, which lets a test send a report from an unlisted device.
    return reinterpret_cast<HANDLE>(kDeviceHandleBase + index);
}

std::wstring fakeHubPath(std::size_t index) {
    // The index in the path keeps hubs apart, and fakeCreateFileW compares with this same text to
    // find the device again.
    return L"\\\\?\\USB#ROOT_HUB30#4&fake" + std::to_wstring(index) + L"#{f18a0e88-c30c-11d0-8815-00a0c906bed8}";
}

// Must not run while a monitor still uses the fakes, so TearDown stops it first. The two events
// are just forgotten, not closed: they stay with the test that made them.
void resetFakeSystem() {
    fakeSystem.devices.clear();
    fakeSystem.listFailures = 0;
    fakeSystem.registrationFails = false;
    fakeSystem.windowFails = false;
    fakeSystem.windowGate = nullptr;
    fakeSystem.clockNs = 0;
    fakeSystem.clockReads = 0;
    fakeSystem.listCalls = 0;
    fakeSystem.openHandles = 0;
    fakeSystem.locatedIds.clear();
    fakeSystem.reports.clear();
    fakeSystem.hubOpenFails = false;
    fakeSystem.hubQuestions = 0;
    fakeSystem.mouseSettings.clear();
    fakeSystem.registryReads = 0;
    fakeSystem.slowCall = FakeSystem::SlowCall::None;
    fakeSystem.slowCallMs = 0;
    fakeSystem.slowCallStarted = nullptr;
}

RawInputApi fakeApi(DWORD startWaitMs) {
    // Filled by position, so the order has to follow the members of RawInputApi. The product and
    // manufacturer fakes have the same signature, and swapping them would still compile.
    RawInputApi api = {
        fakeCreateWindowExW,
        fakeRegisterRawInputDevices,
        fakeGetRawInputData,
        fakeGetRawInputDeviceList,
        fakeGetRawInputDeviceInfoW,
        fakeCreateFileW,
        fakeHidGetProductString,
        fakeHidGetManufacturerString,
        fakeCloseHandle,
        fakeLocateDevNodeW,
        fakeGetDevNodeRegistryPropertyW,
        fakeGetParent,
        fakeGetDeviceIdW,
        fakeGetDeviceInterfaceListSizeW,
        fakeGetDeviceInterfaceListW,
        fakeDeviceIoControl,
        fakeRegGetValueW,
        fakeSteadyNow,
        startWaitMs,
    };
    return api;
}
