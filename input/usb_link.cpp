#include "input/usb_link.h"

#include <cstdio>
#include <cwchar>
#include <cwctype>

namespace {

// How often Windows polls an interrupt-IN endpoint for its bInterval, by the link's speed: the
// tables of Microsoft's remarks on USB_ENDPOINT_DESCRIPTOR (usbspec.h, "bInterval"), which say
// they hold for Windows 2000 and later. No period is longer than 32 ms (or 32 microframes).
constexpr uint32_t kLargestInterval = 255;  // bInterval is one byte: nothing larger can come from a device
// Low speed: in 1 ms frames, 8 for 0 to 15, 16 for 16 to 35, 32 for 36 to 255.
struct LowSpeedStep {
    uint32_t largestInterval;
    uint32_t periodMs;
};
constexpr LowSpeedStep kLowSpeedSteps[] = {{15, 8}, {35, 16}, {kLargestInterval, 32}};
// Full speed: in 1 ms frames, the largest power of two not above bInterval (1 to 255), at most 32.
constexpr uint32_t kLongestFullSpeedPeriodMs = 32;
// High speed: in microframes of 125 µs, 2^(bInterval - 1) for 1 to 6, and 32 for 7 to 255.
constexpr uint32_t kLongestHighSpeedExponent = 5;  // 2^5 microframes = 4 ms
constexpr float kFramesPerSecond = 1000.0f;
constexpr float kMicroframesPerSecond = 8000.0f;

constexpr uint8_t kConfigurationType = 2;
constexpr uint8_t kInterfaceType = 4;
constexpr uint8_t kEndpointType = 5;
constexpr std::size_t kEndpointLength = 7;
constexpr std::size_t kConfigurationHeaderLength = 9;
constexpr uint8_t kTransferTypeMask = 0x03;
constexpr uint8_t kInterruptTransfer = 0x03;
constexpr uint8_t kDirectionIn = 0x80;

const char* const kCeilingTitle = "此接口最高 %s Hz";
const char* const kHubAdvice = "请把接收器或鼠标插到主板上的 USB 口，不要经过集线器。";
const char* const kDeviceLimit = "该鼠标（或接收器）最高 %s Hz";

bool isInterruptIn(uint8_t address, uint8_t attributes) {
    return (attributes & kTransferTypeMask) == kInterruptTransfer && (address & kDirectionIn) != 0;
}

void keepSmallest(std::optional<uint32_t>& smallest, uint32_t interval) {
    if (!smallest || interval < *smallest) smallest = interval;
}

std::string withRate(const char* format, float rateHz) {
    char text[96];
    std::snprintf(text, sizeof text, format, formatRateHz(rateHz).c_str());
    return text;
}

bool startsWithNoCase(const std::wstring& text, const wchar_t* prefix) {
    const std::size_t length = std::wcslen(prefix);
    if (text.size() < length) return false;
    for (std::size_t i = 0; i < length; ++i) {
        if (std::towupper(text[i]) != std::towupper(prefix[i])) return false;
    }
    return true;
}

// Upper-cased copy for marker searches: instance ids are not case-sensitive.
std::wstring upper(const std::wstring& text) {
    std::wstring result = text;
    for (wchar_t& unit : result) unit = static_cast<wchar_t>(std::towupper(unit));
    return result;
}

}  // namespace

std::optional<float> linkCeilingHz(const UsbLink& link) {
    if (!link.speed || !link.bInterval || *link.bInterval > kLargestInterval) return std::nullopt;
    const uint32_t interval = *link.bInterval;
    switch (*link.speed) {
    case UsbSpeed::Low:
        // A low-speed endpoint is never polled more often than every 8 ms, whatever it asks for.
        for (const LowSpeedStep& step : kLowSpeedSteps) {
            if (interval <= step.largestInterval) return kFramesPerSecond / static_cast<float>(step.periodMs);
        }
        return std::nullopt;
    case UsbSpeed::Full: {
        if (interval == 0) return std::nullopt;
        uint32_t periodMs = 1;
        while (periodMs * 2 <= interval && periodMs < kLongestFullSpeedPeriodMs) periodMs *= 2;
        return kFramesPerSecond / static_cast<float>(periodMs);
    }
    case UsbSpeed::High:
    case UsbSpeed::Super:
    case UsbSpeed::SuperPlus: {
        // SuperSpeed endpoints give bInterval in the same units; the remarks stop at high
        // speed, so the same table stands for them (a SuperSpeed device the hub's older answer
        // calls high speed then gets the same ceiling).
        if (interval == 0) return std::nullopt;
        const uint32_t exponent = interval - 1 < kLongestHighSpeedExponent ? interval - 1 : kLongestHighSpeedExponent;
        return kMicroframesPerSecond / static_cast<float>(1u << exponent);
    }
    }
    return std::nullopt;
}

const char* linkSpeedName(UsbSpeed speed) {
    switch (speed) {
    case UsbSpeed::Low:
        return "low";
    case UsbSpeed::Full:
        return "full";
    case UsbSpeed::High:
        return "high";
    case UsbSpeed::Super:
        return "super";
    case UsbSpeed::SuperPlus:
        return "superPlus";
    }
    return "";
}

std::optional<UsbSpeed> usbSpeedFromName(const std::string& name) {
    for (const UsbSpeed speed : {UsbSpeed::Low, UsbSpeed::Full, UsbSpeed::High, UsbSpeed::Super, UsbSpeed::SuperPlus}) {
        if (name == linkSpeedName(speed)) return speed;
    }
    return std::nullopt;
}

std::string linkJsonFields(const UsbLink& link) {
    std::string out = "\"linkSpeed\":";
    out += link.speed ? std::string("\"") + linkSpeedName(*link.speed) + "\"" : std::string("null");
    out += ",\"bInterval\":" + (link.bInterval ? std::to_string(*link.bInterval) : std::string("null"));
    const std::optional<float> ceiling = linkCeilingHz(link);
    out += ",\"ceilingHz\":" + (ceiling ? formatRateHz(*ceiling) : std::string("null"));
    return out;
}

const char* linkSpeedText(UsbSpeed speed) {
    switch (speed) {
    case UsbSpeed::Low:
        return "USB 低速 (1.5 Mbit/s)";
    case UsbSpeed::Full:
        return "USB 全速 (12 Mbit/s)";
    case UsbSpeed::High:
        return "USB 高速 (480 Mbit/s)";
    case UsbSpeed::Super:
        return "USB 超高速 (5 Gbit/s)";
    case UsbSpeed::SuperPlus:
        return "USB 超高速+ (10 Gbit/s)";
    }
    return "";
}

std::string formatRateHz(float rateHz) {
    char text[32];
    std::snprintf(text, sizeof text, "%g", static_cast<double>(rateHz));
    return text;
}

std::string linkSummary(const UsbLink& link) {
    std::string summary;
    const auto append = [&summary](const std::string& part) {
        if (!summary.empty()) summary += "，";
        summary += part;
    };
    if (link.speed) append(linkSpeedText(*link.speed));
    if (link.bInterval) append("bInterval " + std::to_string(*link.bInterval));
    if (const std::optional<float> ceiling = linkCeilingHz(link)) append(withRate("最高 %s Hz", *ceiling));
    return summary;
}

UsbLink linkFromHubAnswers(const HubAnswers& answers) {
    UsbLink link;
    if (!answers.connected) return link;

    const uint32_t flags = answers.v2Flags.value_or(0);
    if (flags & kOperatingAtSuperSpeedPlus) {
        link.speed = UsbSpeed::SuperPlus;
    } else if (flags & kOperatingAtSuperSpeed) {
        link.speed = UsbSpeed::Super;
    } else if (answers.speed <= static_cast<uint8_t>(UsbSpeed::Super)) {
        // The _EX answer calls a SuperSpeed device high speed; without the _EX_V2 answer that is
        // all there is to know, and the interval means the same at both.
        link.speed = static_cast<UsbSpeed>(answers.speed);
    }

    if (answers.interfaceNumber && !answers.configuration.empty()) {
        // A composite device lists the pipes of all its interfaces: only the mouse's counts.
        link.bInterval = configurationInterval(answers.configuration, answers.interfaceNumber);
    } else {
        link.bInterval = pipeInterval(answers.pipes);
        if (!link.bInterval) link.bInterval = configurationInterval(answers.configuration, std::nullopt);
    }

    link.highSpeedCapable = link.speed == UsbSpeed::Full && answers.qualifierAnswered;
    return link;
}

std::optional<uint32_t> configurationInterval(const std::vector<uint8_t>& configuration,
                                              std::optional<int> interfaceNumber) {
    if (configuration.size() < kConfigurationHeaderLength || configuration[1] != kConfigurationType) {
        return std::nullopt;
    }
    std::size_t end = static_cast<std::size_t>(configuration[2]) | (static_cast<std::size_t>(configuration[3]) << 8);
    if (end > configuration.size()) end = configuration.size();

    std::optional<uint32_t> smallest;
    int currentInterface = -1;
    for (std::size_t at = 0; at + 2 <= end;) {
        const std::size_t length = configuration[at];
        if (length < 2 || at + length > end) break;  // malformed: keep what came before
        const uint8_t type = configuration[at + 1];
        if (type == kInterfaceType && length >= 3) {
            currentInterface = configuration[at + 2];
        } else if (type == kEndpointType && length >= kEndpointLength) {
            const bool ours = !interfaceNumber || *interfaceNumber == currentInterface;
            if (ours && isInterruptIn(configuration[at + 2], configuration[at + 3])) {
                keepSmallest(smallest, configuration[at + 6]);
            }
        }
        at += length;
    }
    return smallest;
}

std::optional<uint32_t> pipeInterval(const std::vector<EndpointInfo>& pipes) {
    std::optional<uint32_t> smallest;
    for (const EndpointInfo& pipe : pipes) {
        if (isInterruptIn(pipe.address, pipe.attributes)) keepSmallest(smallest, pipe.interval);
    }
    return smallest;
}

UsbNodeKind usbNodeKind(const std::wstring& instanceId) {
    if (!startsWithNoCase(instanceId, L"USB\\")) return UsbNodeKind::Other;
    return interfaceNumberFromInstanceId(instanceId) ? UsbNodeKind::Interface : UsbNodeKind::Device;
}

std::optional<int> interfaceNumberFromInstanceId(const std::wstring& instanceId) {
    const std::wstring id = upper(instanceId);
    // Only in the hardware-id part, before the instance's own part.
    const std::size_t idEnd = id.find(L'\\', id.find(L'\\') + 1);
    const std::size_t at = id.find(L"&MI_");
    if (at == std::wstring::npos || (idEnd != std::wstring::npos && at > idEnd)) return std::nullopt;
    int number = 0;
    std::size_t digits = 0;
    for (std::size_t i = at + 4; i < id.size() && digits < 2; ++i, ++digits) {
        const wchar_t c = id[i];
        int value = 0;
        if (c >= L'0' && c <= L'9') {
            value = c - L'0';
        } else if (c >= L'A' && c <= L'F') {
            value = c - L'A' + 10;
        } else {
            break;
        }
        number = number * 16 + value;
    }
    if (digits != 2) return std::nullopt;
    return number;
}

LinkNotice linkCeilingNotice(const UsbLink& link, float targetHz) {
    LinkNotice notice;
    const std::optional<float> ceiling = linkCeilingHz(link);
    if (!ceiling || targetHz <= *ceiling) return notice;
    notice.title = withRate(kCeilingTitle, *ceiling);
    notice.detail = link.highSpeedCapable ? std::string(kHubAdvice) : withRate(kDeviceLimit, *ceiling);
    return notice;
}
