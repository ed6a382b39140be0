/*
 * Turns the texts the system gives about one mouse into its list record, and picks the device to
 * start with. describeDevice runs the name, transport, id and touchpad rules over one DeviceFacts;
 * the touchpad rule reads the product just chosen, so the name must be settled first.
 * chooseDefaultDevice then ranks the finished records by their openable flag and penalty. The
 * functions share only constant tables.
 */
#include "input/device_naming.h"

#include <cctype>
#include <climits>
#include <cwchar>
#include <cwctype>

#include "diag/debug_log.h"
#include "input/text_conversion.h"

namespace {

// Names that Windows gives to any mouse; a device called by one of them gets a better name
// from the device tree or, failing that, its ids.
const wchar_t* const kGenericPhrases[] = {
    L"hid-compliant",
    L"\u7b26\u5408 hid \u6807\u51c6",  // 符合 hid 标准
    L"usb input device",
    L"usb \u8f93\u5165\u8bbe\u5907",  // usb 输入设备
    L"usb composite device",
    L"usb \u590d\u5408\u8bbe\u5907",          // usb 复合设备
    L"usb \u7b26\u5408 hid",                  // usb 符合 hid
    L"\u6807\u51c6\u7cfb\u7edf\u8bbe\u5907",  // 标准系统设备
};

struct TransportMarker {
    const wchar_t* marker;
    const char* transport;
};

// Searched in this order: an ACPI-enumerated I2C touchpad carries both markers and is I2C.
const TransportMarker kTransportMarkers[] = {
    {L"BTHENUM", "Bluetooth"},
    {L"BTHLE", "Bluetooth"},
    {L"I2C", "I2C"},
    {L"ACPI", "ACPI"},
};

// Entries must be lower case, since the text they are sought in has been lowered; a hit inside a
// longer word counts too.
const char* const kTouchpadKeywords[] = {
    "touchpad", "touch pad", "trackpad", "i2c", "acpi", "synaptics", "elan",
};

}  // namespace

bool isGenericName(const std::wstring& name) {
    if (name.empty()) return true;
    std::wstring lower = name;
    for (wchar_t& unit : lower) unit = static_cast<wchar_t>(std::towlower(static_cast<wint_t>(unit)));
    // A phrase anywhere in the name is enough: "HID-compliant mouse" is generic through
    // "hid-compliant".
    for (const wchar_t* phrase : kGenericPhrases) {
        if (lower.find(phrase) != std::wstring::npos) return true;
    }
    return false;
}

// The search is case-sensitive, and a name without a marker, even an empty one, counts as USB.
std::string transportFromInterfaceName(const std::wstring& interfaceName) {
    for (const TransportMarker& entry : kTransportMarkers) {
        if (interfaceName.find(entry.marker) != std::wstring::npos) return entry.transport;
    }
    return "USB";
}

uint32_t idAfterMarker(const std::wstring& interfaceName, const wchar_t* marker) {
    const std::size_t at = interfaceName.find(marker);
    if (at == std::wstring::npos) return 0;
    // Parsing stops at the first character that is no hex digit: in "VID_1234&PID_5678" the '&'
    // ends the vendor id at 0x1234. No digits give 0, as an absent marker does.
    const unsigned long value = std::wcstoul(interfaceName.c_str() + at + std::wcslen(marker), nullptr, 16);
    // unsigned long is 64-bit on the host; keep the 32-bit saturation of the Windows runtime.
    return value > 0xFFFFFFFFul ? 0xFFFFFFFFu : static_cast<uint32_t>(value);
}

std::wstring instanceIdFromInterfaceName(const std::wstring& interfaceName) {
    std::wstring id = interfaceName;
    // The GUID is cut while '#' still marks it; after the loop below, "#{" could no longer be
    // found.
    const std::size_t guid = id.find(L"#{");
    if (guid != std::wstring::npos) id.erase(guid);
    if (id.compare(0, 4, L"\\\\?\\") == 0) id.erase(0, 4);
    for (wchar_t& unit : id) {
        if (unit == L'#') unit = L'\\';
    }
    return id;
}

std::string lowerAscii(std::string text) {
    // tolower accepts only unsigned char values and EOF; without the cast, UTF-8 bytes could reach
    // it as negative numbers.
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

int32_t touchpadPenalty(const std::string& productUtf8, const std::string& interfaceNameUtf8) {
    const std::string text = lowerAscii(productUtf8) + " " + lowerAscii(interfaceNameUtf8);
    for (const char* keyword : kTouchpadKeywords) {
        // The first hit decides, so several keywords still cost -800 once.
        if (text.find(keyword) != std::string::npos) return kTouchpadPenalty;
    }
    return 0;
}

MouseDevice describeDevice(const DeviceFacts& facts) {
    MouseDevice device;
    device.handle = facts.handle;
    device.openable = true;
    device.penalty = 0;

    // A generic HID product takes its manufacturer down with it. With no tree name either, the
    // product stays empty and displayLabel falls back to the ids.
    if (!facts.hidProduct.empty() && !isGenericName(facts.hidProduct)) {
        device.product = toUtf8(facts.hidProduct);
        device.manufacturer = toUtf8(facts.hidManufacturer);
    } else if (!facts.treeName.empty()) {
        device.product = toUtf8(facts.treeName);
    }

    device.transport = transportFromInterfaceName(facts.interfaceName);
    // Both markers are four characters long, so a shorter name cannot hold one and the ids stay 0.
    if (facts.interfaceName.size() > 3) {
        device.vendorId = idAfterMarker(facts.interfaceName, L"VID_");
        device.productId = idAfterMarker(facts.interfaceName, L"PID_");
    }
    device.penalty = touchpadPenalty(device.product, toUtf8(facts.interfaceName));
    device.link = facts.link;
    return device;
}

void logDeviceMatch(std::size_t index, const DeviceFacts& facts, const MouseDevice& device) {
    if (!debugLogEnabled()) return;
    debugLog(
        "match: idx=%zu vid=%04X pid=%04X transport=%s penalty=%d hidProduct=\"%s\" hidMfg=\"%s\" "
        "treeName=\"%s\" -> \"%s\"",
        index, static_cast<unsigned>(device.vendorId), static_cast<unsigned>(device.productId),
        device.transport.c_str(), static_cast<int>(device.penalty), toUtf8(facts.hidProduct).c_str(),
        toUtf8(facts.hidManufacturer).c_str(), toUtf8(facts.treeName).c_str(), displayLabel(device).c_str());
}

int32_t chooseDefaultDevice(const std::vector<MouseDevice>& devices) {
    if (devices.empty()) return -1;
    int32_t best = -1;
    int32_t bestKey = INT32_MIN;
    // Strictly greater keys only: the first of equally good devices wins.
    for (std::size_t i = 0; i < devices.size(); ++i) {
        if (!devices[i].openable) continue;
        // A plain mouse scores 1000 and a touchpad-like one 200: penalties -800, 0, 0 choose index
        // 1.
        const int32_t key = 1000 + devices[i].penalty;
        if (key > bestKey) {
            bestKey = key;
            best = static_cast<int32_t>(i);
        }
    }
    // Reached only when no device is openable. bestKey is still INT32_MIN, so the first key beats
    // it and a non-empty list yields an index.
    if (best < 0) {
        for (std::size_t i = 0; i < devices.size(); ++i) {
            const int32_t key = (devices[i].openable ? 1000 : 0) + devices[i].penalty;
            if (key > bestKey) {
                bestKey = key;
                best = static_cast<int32_t>(i);
            }
        }
    }
    return best;
}
