// corvelle-probe's command line and JSON lines.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tools/probe/probe_output.h"

// Each row is parsed on its own. In rejected rows seconds and device are fillers that are never
// compared.
TEST(ProbeOptions, AcceptedAndRejectedCommandLines) {
    struct Case {
        std::vector<const char*> args;
        bool valid;
        int seconds;
        // Without --device the parser must give -1, as 0 is a real index; without --seconds it
        // must give 10.
        int device;
    };
    // The rows mark the edges: 86400 seconds pass, 0 and 86401 do not. A number has to fill its
    // whole argument, so "3x", " 3" and "" fail, and the twenty-digit one must be refused rather
    // than wrapped or clamped. A flag takes no value, so a "yes" after it is a stray word like the
    // bare "3".
    const Case cases[] = {
        {{}, true, 10, -1},
        {{"--seconds", "3"}, true, 3, -1},
        {{"--device", "1"}, true, 10, 1},
        {{"--device", "0", "--seconds", "86400"}, true, 86400, 0},
        {{"--foreground", "--seconds", "2"}, true, 2, -1},
        {{"--foreground", "yes"}, false, 0, 0},
        {{"--trace", "session.trace", "--summary", "--seconds", "2"}, true, 2, -1},
        {{"--trace"}, false, 0, 0},
        {{"--trace", ""}, false, 0, 0},
        {{"--summary", "yes"}, false, 0, 0},
        {{"--seconds"}, false, 0, 0},
        {{"--seconds", "0"}, false, 0, 0},
        {{"--seconds", "86401"}, false, 0, 0},
        {{"--seconds", "-1"}, false, 0, 0},
        {{"--seconds", "3x"}, false, 0, 0},
        {{"--seconds", " 3"}, false, 0, 0},
        {{"--seconds", ""}, false, 0, 0},
        {{"--seconds", "99999999999999999999"}, false, 0, 0},
        {{"--device", "-1"}, false, 0, 0},
        {{"--device", "one"}, false, 0, 0},
        {{"--verbose"}, false, 0, 0},
        {{"3"}, false, 0, 0},
    };
    for (const Case& c : cases) {
        // The program name fills argv[0]. No null pointer follows the last argument, so the parser
        // has to stop at argc.
        std::vector<const char*> argv = {"corvelle-probe"};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        ProbeOptions options;
        const bool valid = parseProbeOptions(static_cast<int>(argv.size()), argv.data(), options);
        std::string joined;
        for (const char* arg : c.args) joined += std::string(arg) + " ";
        EXPECT_EQ(valid, c.valid) << joined;
        // Values mean something only if the parse succeeded as expected; a mismatch has already
        // been reported above.
        if (valid && c.valid) {
            EXPECT_EQ(options.seconds, c.seconds) << joined;
            EXPECT_EQ(options.device, c.device) << joined;
        }
    }
}

// --help names the program and its version above the usage.
TEST(ProbeOptions, UsageStartsWithTheVersion) {
    const std::string usage = kProbeUsage;
    // Searching backwards from position 0 can only match at the start, so this is a starts-with
    // test. The version text is pinned here and must change along with kProbeUsage.
    EXPECT_EQ(usage.rfind("corvelle-probe v1.0.1 (2026-10-09)\nusage: corvelle-probe ", 0), 0u) << usage;
}

TEST(ProbeJson, StringsAreEscaped) {
    EXPECT_EQ(jsonString(""), "\"\"");
    EXPECT_EQ(jsonString("Acme \"Pro\" Mouse"), "\"Acme \\\"Pro\\\" Mouse\"");
    EXPECT_EQ(jsonString("a\\b"), "\"a\\\\b\"");
    EXPECT_EQ(jsonString("line\nend\ttab\r"), "\"line\\nend\\ttab\\r\"");
    EXPECT_EQ(jsonString(std::string("x\x01y", 3)), "\"x\\u0001y\"");
    EXPECT_EQ(jsonString("\xE7\xAC\xA6\xE5\x90\x88 HID"), "\"\xE7\xAC\xA6\xE5\x90\x88 HID\"");  // UTF-8 kept
}

TEST(ProbeJson, DeviceListLine) {
    MouseDevice mouse;
    mouse.product = "Swift 5";
    mouse.manufacturer = "Brindle";
    mouse.transport = "USB";
    mouse.vendorId = 0x046D;
    mouse.productId = 0xC08B;
    mouse.openable = true;
    mouse.link.speed = UsbSpeed::High;
    // At high speed an interval of 1 is one 125 us microframe, hence the ceilingHz of 8000 below.
    mouse.link.bInterval = 1;
    // With no manufacturer the label must not start with a space, and with no link data linkSpeed,
    // bInterval and ceilingHz are null.
    MouseDevice pad;
    pad.product = "Touch \"Pad\"";
    pad.transport = "I2C";
    pad.penalty = -800;
    pad.openable = false;
    // It has no names either, so its label falls back to the vendor and product ids.
    MouseDevice slow;  // speed known, interval not: no ceiling
    slow.transport = "USB";
    slow.openable = true;
    slow.link.speed = UsbSpeed::Full;
    // forced and leewayMs stay unset and must print as null, not 0.
    BackgroundThrottle throttle;
    throttle.enabled = 1;
    throttle.durationMs = 8;
    // The whole line is compared, so key order and number format are fixed too. Ids print in
    // decimal: 0x046D is 1133 and 0xC08B is 49291.
    EXPECT_EQ(
        deviceListJson({mouse, pad, slow}, 0, throttle),
        "{\"devices\":[{\"index\":0,\"label\":\"Brindle Swift 5 [USB]\",\"transport\":\"USB\",\"vendorId\":1133,"
        "\"productId\":49291,\"penalty\":0,\"openable\":true,\"linkSpeed\":\"high\",\"bInterval\":1,"
        "\"ceilingHz\":8000},{\"index\":1,\"label\":\"Touch \\\"Pad\\\" [I2C]\",\"transport\":\"I2C\",\"vendorId\":0,"
        "\"productId\":0,\"penalty\":-800,\"openable\":false,\"linkSpeed\":null,\"bInterval\":null,"
        "\"ceilingHz\":null},{\"index\":2,\"label\":\"VID:0000 PID:0000 [USB]\",\"transport\":\"USB\","
        "\"vendorId\":0,\"productId\":0,\"penalty\":0,\"openable\":true,\"linkSpeed\":\"full\","
        "\"bInterval\":null,\"ceilingHz\":null}],\"selected\":0,\"backgroundThrottle\":{\"enabled\":1,"
        "\"forced\":null,\"durationMs\":8,\"leewayMs\":null}}");
    // The throttle argument is left out here, which prints null instead of an object.
    EXPECT_EQ(deviceListJson({}, -1), "{\"devices\":[],\"selected\":-1,\"backgroundThrottle\":null}");
}

TEST(ProbeJson, SampleLineEndsWithElapsedSeconds) {
    RateSnapshot snapshot;
    // 999.5 and 0.25 are exact in binary, so the floats print without stray digits.
    snapshot.currentHz = 999.5f;
    snapshot.abnormalRatio = 0.25f;
    const std::string line = probeSampleJson(snapshot, 0.25, 3.0015);
    EXPECT_EQ(line.rfind("{\"currentHz\":999.5,", 0), 0u) << line;
    // The closing brace in the pattern proves that elapsedS is the last key. The motion share was
    // not passed, so it is null.
    EXPECT_NE(line.find("\"abnormalRatio\":0.25,\"motionLimitedShare\":null,\"backgroundShare\":0.25,"
                        "\"elapsedS\":3.0015}"),
              std::string::npos)
        << line;
    // One sample is one line of output, so the text itself must hold no line break.
    EXPECT_EQ(line.find('\n'), std::string::npos);
}

TEST(ProbeJson, BackgroundShareOfASecond) {
    const RateSnapshot snapshot;
    struct Case {
        std::optional<double> share;
        const char* json;
    };
    // Null and 0 must stay apart: no reports at all against none in the background. The trailing
    // comma in each pattern ends the number, so "0," cannot match 0.998.
    const Case cases[] = {
        {std::nullopt, "\"backgroundShare\":null,"},  // no report delivered in that second
        {0.0, "\"backgroundShare\":0,"},
        {1.0, "\"backgroundShare\":1,"},
        {0.998, "\"backgroundShare\":0.998,"},
        {1.0 / 3.0, "\"backgroundShare\":0.333333,"},
    };
    for (const Case& c : cases) {
        const std::string line = probeSampleJson(snapshot, c.share, 1.0);
        EXPECT_NE(line.find(c.json), std::string::npos) << line;
    }
}

TEST(ProbeJson, MotionLimitedShareOfASecond) {
    const RateSnapshot snapshot;
    struct Case {
        std::optional<double> share;
        const char* json;
    };
    const Case cases[] = {
        {std::nullopt, "\"motionLimitedShare\":null,\"backgroundShare\":0.5,"},  // no motion in that second
        {0.0, "\"motionLimitedShare\":0,\"backgroundShare\":0.5,"},
        {1.0, "\"motionLimitedShare\":1,\"backgroundShare\":0.5,"},
        {2.0 / 3.0, "\"motionLimitedShare\":0.666667,\"backgroundShare\":0.5,"},
    };
    for (const Case& c : cases) {
        // The background share is held at 0.5 and matched next to the motion share, so swapping
        // the two arguments would fail. 2/3 printing as 0.666667 shows that the sixth digit is
        // rounded, not cut.
        const std::string line = probeSampleJson(snapshot, 0.5, 1.0, c.share);
        EXPECT_NE(line.find(c.json), std::string::npos) << line;
    }
}

TEST(ProbeOptions, TraceTakesAFileAndSummaryIsAFlag) {
    // --summary comes first to show that it does not swallow the option after it, and the path has
    // a space to show that it is kept whole.
    const char* argv[] = {"corvelle-probe", "--summary", "--trace", "out dir/s.trace"};
    ProbeOptions options;
    ASSERT_TRUE(parseProbeOptions(4, argv, options));
    EXPECT_EQ(options.tracePath, "out dir/s.trace");
    EXPECT_TRUE(options.summary);
    // Untouched options show the defaults, so the values above must have come from the parser.
    ProbeOptions plain;
    EXPECT_TRUE(plain.tracePath.empty());
    EXPECT_FALSE(plain.summary);
}

TEST(ProbeOptions, ForegroundIsAFlag) {
    const char* argv[] = {"corvelle-probe", "--foreground"};
    ProbeOptions options;
    ASSERT_TRUE(parseProbeOptions(2, argv, options));
    EXPECT_TRUE(options.foreground);
    // The default has to be false, or the check above would pass without any parsing.
    ProbeOptions plain;
    EXPECT_FALSE(plain.foreground);
}
