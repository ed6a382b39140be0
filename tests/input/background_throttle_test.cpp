// Windows' background throttling values: how they are read, the capped rate, the JSON and the
// notice's text.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "input/background_throttle.h"
#include "input/text_conversion.h"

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
    for (const Case& c : cases) EXPECT_EQ(parseThrottleText(c.text), c.value) << toUtf8(c.text);
}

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
        EXPECT_EQ(throttleForced(c.throttle), c.forced);
        EXPECT_FLOAT_EQ(throttledRateHz(c.throttle), c.rateHz);
        EXPECT_EQ(backgroundThrottleJson(c.throttle), c.json);
        EXPECT_EQ(throttleNoticeDetail(c.throttle), c.detail);
    }
}
