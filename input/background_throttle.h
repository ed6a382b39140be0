#pragma once

// Windows 11 22H2 and later throttle the raw mouse input of background programs. How much comes
// from values under HKCU\Control Panel\Mouse that Windows does not document, so the program
// reads them rather than assume them. Plain rules here; the registry is read by the monitor.

#include <cstdint>
#include <optional>
#include <string>

// The four values as read; each empty when absent or unreadable.
struct BackgroundThrottle {
    std::optional<uint32_t> enabled;     // RawMouseThrottleEnabled
    std::optional<uint32_t> forced;      // RawMouseThrottleForced: 1 throttles the foreground too
    std::optional<uint32_t> durationMs;  // RawMouseThrottleDuration
    std::optional<uint32_t> leewayMs;    // RawMouseThrottleLeeway

    bool anyPresent() const { return enabled || forced || durationMs || leewayMs; }
};

// The registry key and its value names.
extern const wchar_t* const kMouseSettingsKey;  // Control Panel\Mouse under HKEY_CURRENT_USER
extern const wchar_t* const kThrottleEnabledValue;
extern const wchar_t* const kThrottleForcedValue;
extern const wchar_t* const kThrottleDurationValue;
extern const wchar_t* const kThrottleLeewayValue;

// Windows' default when the duration is absent: one report every 8 ms.
constexpr uint32_t kDefaultThrottleDurationMs = 8;

// A value written as text ("8") rather than as a number; empty for anything but plain digits.
std::optional<uint32_t> parseThrottleText(const std::wstring& text);

// False only when RawMouseThrottleEnabled is present and 0: the user switched it off.
bool throttleActive(const BackgroundThrottle& throttle);

// True when RawMouseThrottleForced is 1: the foreground program is throttled as well.
bool throttleForced(const BackgroundThrottle& throttle);

// Whether Windows throttled a report: the system throttles (a build that coalesces background
// input, with the throttle not switched off) and the report came in the background, or the
// throttle is forced onto the foreground too. `build` 0 (unknown): never.
bool reportThrottled(uint32_t build, const BackgroundThrottle& throttle, bool background);

// 1000 / duration Hz; 125 Hz when the duration is absent or 0.
float throttledRateHz(const BackgroundThrottle& throttle);

// {"enabled":1,"forced":null,"durationMs":8,"leewayMs":null}, or null when no value is present.
std::string backgroundThrottleJson(const BackgroundThrottle& throttle);

// The notice's detail: the capped rate, and that the foreground is throttled too when forced.
std::string throttleNoticeDetail(const BackgroundThrottle& throttle);
