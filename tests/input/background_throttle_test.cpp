// Windows' background throttling values: how they are read, the capped rate, the JSON, the
// notice's text, and which reports they throttled.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "input/background_throttle.h"
#include "input/text_conversion.h"
#include "input/windows_build.h"

// Accepted text is plain decimal digits: nine of them are read, while 1234567890 is refused
// although it would fit in 32 bits. A leading space, a sign, a unit or empty text gives no value
// at all, not a partly read number.
TEST(BackgroundThrottle, TextValues) {
    struct Case {
        const wchar_t* text;
        std::optional<uint32_t> value;
    };
    const Case cases[] = {
        {L"8", 8u},
        {L"0", 0u},
        {L"125", 125u},
        {L"999999999", 999999999u},
        {L"", std::nullopt},
        {L" 8", std::nullopt},
        {L"8ms", std::nullopt},
        {L"-1", std::nullopt},
        {L"1234567890", std::nullopt},
    };
    // Comparing optionals keeps a value of 0 apart from no value: "0" has to give 0u and "" has to
    // give nullopt. The wide text is converted so that a failure can print it.
    for (const Case& c : cases) EXPECT_EQ(parseThrottleText(c.text), c.value) << toUtf8(c.text);
}

// The expected rate is 1000 divided by the duration in milliseconds, so 4 gives 250 and 3 gives
// 333.333. A missing or zero duration gives 125, the same as a duration of 8. The rate doesn't
// depend on the throttle being on: the switched-off case still expects 125.
TEST(BackgroundThrottle, RateForcedJsonAndNotice) {
    const std::string inFront = "；测量时请让 Corvelle 留在前台。";
    const std::string forcedToo =
        "；RawMouseThrottleForced 为 1，前台程序同样受限：请在注册表 HKCU\\Control Panel\\Mouse 中把它改为 0。";
    const std::string capped = "Windows 11 会把后台程序收到的鼠标报告合并为约每秒 ";
    struct Case {
        const char* name;
        BackgroundThrottle throttle;
        bool active;
        bool forced;
        float rateHz;
        std::string json;
        std::string detail;
    };
    // The values in braces are enabled, forced, duration and leeway, in the order the JSON shows
    // them. A single unset value is null inside the object, but with all four unset the whole JSON
    // is null.
    const Case cases[] = {
        {"nothing set", {}, true, false, 125.0f, "null", capped + "125 次" + inFront},
        {"duration 4 ms",
         {1u, 0u, 4u, 2u},
         true,
         false,
         250.0f,
         R"({"enabled":1,"forced":0,"durationMs":4,"leewayMs":2})",
         capped + "250 次" + inFront},
        {"duration 0: the default",
         {std::nullopt, std::nullopt, 0u, std::nullopt},
         true,
         false,
         125.0f,
         R"({"enabled":null,"forced":null,"durationMs":0,"leewayMs":null})",
         capped + "125 次" + inFront},
        {"duration 3 ms",
         {std::nullopt, std::nullopt, 3u, std::nullopt},
         true,
         false,
         1000.0f / 3.0f,
         R"({"enabled":null,"forced":null,"durationMs":3,"leewayMs":null})",
         capped + "333.333 次" + inFront},
        {"forced",
         {1u, 1u, 8u, std::nullopt},
         true,
         true,
         125.0f,
         R"({"enabled":1,"forced":1,"durationMs":8,"leewayMs":null})",
         capped + "125 次" + forcedToo},
        {"forced 2 is not 1",
         {std::nullopt, 2u, std::nullopt, std::nullopt},
         true,
         false,
         125.0f,
         R"({"enabled":null,"forced":2,"durationMs":null,"leewayMs":null})",
         capped + "125 次" + inFront},
        {"switched off",
         {0u, 1u, std::nullopt, std::nullopt},
         false,
         false,
         125.0f,
         R"({"enabled":0,"forced":1,"durationMs":null,"leewayMs":null})",
         capped + "125 次" + inFront},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(throttleActive(c.throttle), c.active);
        // Forced needs exactly 1 and a throttle that isn't switched off: forced 2 gives false, and
        // so does enabled 0 with forced 1. The notice follows the same answer and gives the
        // registry advice just where this is true.
        EXPECT_EQ(throttleForced(c.throttle), c.forced);
        // 1000 / 3 has no exact float, so this allows for rounding. The notice is compared exactly
        // and so also fixes how the rate is printed, as 333.333.
        EXPECT_FLOAT_EQ(throttledRateHz(c.throttle), c.rateHz);
        EXPECT_EQ(backgroundThrottleJson(c.throttle), c.json);
        EXPECT_EQ(throttleNoticeDetail(c.throttle), c.detail);
    }
}

// Throttled: a build that coalesces, the throttle not switched off, and a report in the background
// (or forced, any report).
TEST(BackgroundThrottle, WhichReportsAreThrottled) {
    const BackgroundThrottle none;
    const BackgroundThrottle on{1u, 0u, 8u, std::nullopt};
    // Both switched off and forced, so its cases show that enabled 0 wins over forced 1.
    const BackgroundThrottle off{0u, 1u, std::nullopt, std::nullopt};
    const BackgroundThrottle forced{std::nullopt, 1u, std::nullopt, std::nullopt};
    const BackgroundThrottle forcedTwo{std::nullopt, 2u, std::nullopt, std::nullopt};
    constexpr uint32_t kWindows10 = 19045;
    constexpr uint32_t kWindows11 = 22631;
    struct Case {
        const char* name;
        uint32_t build;
        const BackgroundThrottle& throttle;
        bool background;
        bool throttled;
    };
    // Build 0 means unknown and counts as one that doesn't coalesce. The two cases around
    // kFirstCoalescingBuild fix the limit as inclusive.
    const Case cases[] = {
        {"Windows 11, nothing set, background", kWindows11, none, true, true},
        {"Windows 11, nothing set, in front", kWindows11, none, false, false},
        {"the first build that coalesces", kFirstCoalescingBuild, none, true, true},
        {"the build before it", kFirstCoalescingBuild - 1, none, true, false},
        {"Windows 10, background", kWindows10, on, true, false},
        {"build unknown", 0, on, true, false},
        {"enabled, background", kWindows11, on, true, true},
        {"enabled, in front", kWindows11, on, false, false},
        {"switched off, background (forced ignored)", kWindows11, off, true, false},
        {"switched off, in front", kWindows11, off, false, false},
        {"forced, in front", kWindows11, forced, false, true},
        {"forced, background", kWindows11, forced, true, true},
        {"forced on Windows 10, in front", kWindows10, forced, false, false},
        {"forced 2 is not forced, in front", kWindows11, forcedTwo, false, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(reportThrottled(c.build, c.throttle, c.background), c.throttled) << c.name;
    }
}
