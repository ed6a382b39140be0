/*
 * Fetches the four throttle settings one by one through the API table; each can fail on its own,
 * so one unreadable value leaves the others intact.
 */
#include "input/background_throttle_registry.h"

namespace {

// Written as a number by most tools, as text by some: both are read.
std::optional<uint32_t> readValue(const RawInputApi& api, const wchar_t* name) {
    union {
        DWORD number;
        wchar_t text[16];
    } buffer = {};
    DWORD type = 0;
    // 30 of the 32 zeroed bytes are offered, so the last character stays NUL. Text that does not
    // fit makes the call fail, and the value counts as absent.
    DWORD bytes = sizeof buffer - sizeof(wchar_t);  // room for a terminating NUL
    if (api.regGetValueW(HKEY_CURRENT_USER, kMouseSettingsKey, name, RRF_RT_REG_DWORD | RRF_RT_REG_SZ, &type, &buffer,
                         &bytes) != ERROR_SUCCESS) {
        return std::nullopt;
    }
    if (type == REG_DWORD && bytes == sizeof(DWORD)) return buffer.number;
    if (type == REG_SZ) return parseThrottleText(buffer.text);
    return std::nullopt;
}

}  // namespace

BackgroundThrottle readBackgroundThrottle(const RawInputApi& api) {
    BackgroundThrottle throttle;
    throttle.enabled = readValue(api, kThrottleEnabledValue);
    throttle.forced = readValue(api, kThrottleForcedValue);
    throttle.durationMs = readValue(api, kThrottleDurationValue);
    throttle.leewayMs = readValue(api, kThrottleLeewayValue);
    return throttle;
}
