/*
 * Turns the four optional throttle settings into decisions and text: whether a report was
 * throttled, the capped rate, a JSON record and the notice's wording. throttleActive settles
 * whether throttling applies at all, throttleForced builds on it, and reportThrottled combines
 * both with the system build and the report's background flag. throttledRateHz supplies the number
 * shown in the notice. The functions keep no state, so they can be called in any order.
 */
#include "input/background_throttle.h"

#include <cstdio>

#include "input/usb_link.h"  // formatRateHz
#include "input/windows_build.h"

const wchar_t* const kMouseSettingsKey = L"Control Panel\\Mouse";
const wchar_t* const kThrottleEnabledValue = L"RawMouseThrottleEnabled";
const wchar_t* const kThrottleForcedValue = L"RawMouseThrottleForced";
const wchar_t* const kThrottleDurationValue = L"RawMouseThrottleDuration";
const wchar_t* const kThrottleLeewayValue = L"RawMouseThrottleLeeway";

namespace {

constexpr float kMillisecondsPerSecond = 1000.0f;
constexpr std::size_t kLongestNumberText = 9;  // fits 32 bits without overflow checks

const char* const kThrottledDetail = "Windows 11 会把后台程序收到的鼠标报告合并为约每秒 %s 次";
const char* const kStayInFront = "；测量时请让 Corvelle 留在前台。";
const char* const kForcedToo =
    "；RawMouseThrottleForced 为 1，前台程序同样受限：请在注册表 HKCU\\Control Panel\\Mouse 中把它改为 0。";

void appendField(std::string& out, const char* name, const std::optional<uint32_t>& value) {
    out += '"';
    out += name;
    out += "\":";
    out += value ? std::to_string(*value) : "null";
}

}  // namespace

std::optional<uint32_t> parseThrottleText(const std::wstring& text) {
    // The length limit comes first so that the multiply-and-add below stays at or under
    // 999,999,999: "125" grows as 1, 12, 125, while ten digits are refused even when their value
    // would fit.
    if (text.empty() || text.size() > kLongestNumberText) return std::nullopt;
    uint32_t value = 0;
    for (const wchar_t c : text) {
        if (c < L'0' || c > L'9') return std::nullopt;
        value = value * 10 + static_cast<uint32_t>(c - L'0');
    }
    return value;
}

bool throttleActive(const BackgroundThrottle& throttle) {
    return !throttle.enabled || *throttle.enabled != 0;
}

bool throttleForced(const BackgroundThrottle& throttle) {
    // Only exactly 1 forces the foreground, and a throttle switched off wins: enabled 0 with
    // forced 1 gives false.
    return throttleActive(throttle) && throttle.forced && *throttle.forced == 1;
}

bool reportThrottled(uint32_t build, const BackgroundThrottle& throttle, bool background) {
    return coalescesBackgroundInput(build) && throttleActive(throttle) && (background || throttleForced(throttle));
}

float throttledRateHz(const BackgroundThrottle& throttle) {
    // A stored 0 is handled like an absent value, which also keeps the division below from
    // dividing by zero; a duration of 10 gives 100 Hz.
    const uint32_t duration =
        throttle.durationMs && *throttle.durationMs > 0 ? *throttle.durationMs : kDefaultThrottleDurationMs;
    return kMillisecondsPerSecond / static_cast<float>(duration);
}

std::string backgroundThrottleJson(const BackgroundThrottle& throttle) {
    if (!throttle.anyPresent()) return "null";
    std::string out = "{";
    appendField(out, "enabled", throttle.enabled);
    out += ',';
    appendField(out, "forced", throttle.forced);
    out += ',';
    appendField(out, "durationMs", throttle.durationMs);
    out += ',';
    appendField(out, "leewayMs", throttle.leewayMs);
    out += '}';
    return out;
}

std::string throttleNoticeDetail(const BackgroundThrottle& throttle) {
    char text[160];
    std::snprintf(text, sizeof text, kThrottledDetail, formatRateHz(throttledRateHz(throttle)).c_str());
    return std::string(text) + (throttleForced(throttle) ? kForcedToo : kStayInFront);
}
