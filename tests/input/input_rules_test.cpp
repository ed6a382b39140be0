// The pure rules of device naming, choice, labels, counter conversion and error text.
#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "input/counter_clock.h"
#include "input/delivery_counts.h"
#include "input/device_naming.h"
#include "input/monitor_error.h"
#include "input/mouse_device.h"
#include "input/text_conversion.h"
#include "input/windows_build.h"

// Checks functions that work on plain values, so no device, window or clock is needed. The naming
// rules build on each other: the interface name yields ids, transport and part of the touchpad
// penalty, describeDevice combines these with the HID strings and the tree name into a
// MouseDevice, and displayLabel and chooseDefaultDevice work on that result. The other tests cover
// counter conversion, error text, the background share and the Windows build number. Many tests
// loop over a table, where a new rule or edge case is one more row.
TEST(GenericName, PhrasesAfterLowerCasing) {
    struct Case {
        const wchar_t* name;
        bool generic;
    };
    // The empty name counts as generic, so a device that reports no name is judged like one with a
    // placeholder name. Letter case is ignored, but hyphens and spaces must match exactly.
    const Case cases[] = {
        {L"", true},
        {L"HID-compliant mouse", true},
        {L"HID-Compliant Mouse", true},
        {L"\u7b26\u5408 HID \u6807\u51c6\u7684\u9f20\u6807", true},  // 符合 HID 标准的鼠标
        {L"USB \u8f93\u5165\u8bbe\u5907", true},                     // USB 输入设备
        {L"USB Input Device", true},
        {L"USB Composite Device", true},
        {L"USB \u590d\u5408\u8bbe\u5907", true},          // USB 复合设备
        {L"USB \u7b26\u5408 HID", true},                  // USB 符合 HID
        {L"\u6807\u51c6\u7cfb\u7edf\u8bbe\u5907", true},  // 标准系统设备
        {L"Brindle Swift 5 Pro", false},
        {L"HID compliant mouse", false},          // no hyphen: not the phrase
        {L"\u7b26\u5408HID\u6807\u51c6", false},  // no spaces: not the phrase
        {L"USB Receiver", false},
        {L"Norvik \u9f20\u6807", false},
    };
    for (const Case& c : cases) EXPECT_EQ(isGenericName(c.name), c.generic) << toUtf8(c.name);
}

TEST(Transport, MarkersInOrderCaseSensitive) {
    struct Case {
        const wchar_t* interfaceName;
        const char* transport;
    };
    // "USB" is also the fallback when no marker is found: the lower-case bthle row and the empty
    // name both end there, so the result alone does not prove a USB marker was present.
    const Case cases[] = {
        {L"\\\\?\\HID#VID_046D&PID_C08B&MI_01#8&2d0e5a4b&0&0000#{4d1e55b2-f16f-11cf-88cb-001111000030}", "USB"},
        {L"\\\\?\\HID#{00001124-0000-1000-8000-00805f9b34fb}_VID&0002046d_PID&b023#BTHENUM&1#{4d1e}", "Bluetooth"},
        {L"\\\\?\\HID#BTHLEDevice#{00001812-0000-1000-8000-00805f9b34fb}_Dev_VID&02046d", "Bluetooth"},
        {L"\\\\?\\ACPI#PNP0C50#1#{4d1e55b2}\\I2C_HID", "I2C"},  // both markers: I2C is searched first
        {L"\\\\?\\ACPI#PNP0F13#4&2a0b#{378de44c}", "ACPI"},
        {L"\\\\?\\hid#bthle#x", "USB"},  // the markers are upper case
        {L"", "USB"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(transportFromInterfaceName(c.interfaceName), c.transport) << toUtf8(c.interfaceName);
}

TEST(Ids, HexNumbersAfterTheFirstMarkers) {
    // Digits are read up to the first character that is not hexadecimal: in VID_046D&PID_C08B the
    // & ends the first number at 0x046D. A result of 0 means no marker or no digits, and cannot be
    // told from a real id of 0.
    const std::wstring usb = L"\\\\?\\HID#VID_046D&PID_C08B&MI_01#8&2d0e5a4b&0&0000#{4d1e55b2}";
    EXPECT_EQ(idAfterMarker(usb, L"VID_"), 0x046Du);
    EXPECT_EQ(idAfterMarker(usb, L"PID_"), 0xC08Bu);
    EXPECT_EQ(idAfterMarker(L"\\\\?\\HID#VID_845E&PID_0001#1&2&0&0000", L"PID_"), 0x0001u);
    EXPECT_EQ(idAfterMarker(L"\\\\?\\HID#VID_1a2b&PID_3C4d#x", L"VID_"), 0x1A2Bu);  // either case of hex digits
    EXPECT_EQ(idAfterMarker(L"\\\\?\\HID#vid_046d&pid_c08b#x", L"VID_"), 0u);       // the marker is case-sensitive
    EXPECT_EQ(idAfterMarker(L"\\\\?\\ACPI#PNP0F13#4&2a0b", L"VID_"), 0u);           // absent
    EXPECT_EQ(idAfterMarker(L"\\\\?\\HID#VID_&PID_12", L"VID_"), 0u);               // no digits
    EXPECT_EQ(idAfterMarker(L"VID_1234VID_5678", L"VID_"), 0x1234u);                // the first one
}

TEST(InstanceId, FromInterfaceName) {
    struct Case {
        const wchar_t* interfaceName;
        const wchar_t* instanceId;
    };
    const Case cases[] = {
        {L"\\\\?\\HID#VID_1234&PID_5678#7&1a2b3c&0&0000#{378de44c-56ef-11d1-bc8c-00a0c91405dd}",
         L"HID\\VID_1234&PID_5678\\7&1a2b3c&0&0000"},
        {L"\\\\?\\HID#VID_1234&PID_5678#7&1a2b3c&0&0000", L"HID\\VID_1234&PID_5678\\7&1a2b3c&0&0000"},
        {L"HID#VID_1234#x#{guid}", L"HID\\VID_1234\\x"},  // no \\?\ prefix: nothing to strip
        {L"", L""},
    };
    for (const Case& c : cases) EXPECT_EQ(instanceIdFromInterfaceName(c.interfaceName), c.instanceId);
}

TEST(Penalty, TouchpadKeywordsInProductOrInterfaceName) {
    struct Case {
        const char* product;
        const char* interfaceName;
        int32_t penalty;
    };
    // Either text is enough on its own, and letter case does not matter: "Touch Pad" with no
    // interface name and an I2C_HID interface with no product both get the full penalty.
    const Case cases[] = {
        {"ELAN Pointing Device", "\\\\?\\HID#VID_04F3&PID_3140#x", kTouchpadPenalty},  // a keyword: the maker's name
        {"Synaptics Pointing Device", "", kTouchpadPenalty},                           // a keyword: the maker's name
        {"Precision TrackPad", "", kTouchpadPenalty},
        {"Touch Pad", "", kTouchpadPenalty},
        {"", "\\\\?\\ACPI#PNP0F13#4&2a0b", kTouchpadPenalty},
        {"", "\\\\?\\HID#I2C_HID#x", kTouchpadPenalty},
        {"Brindle Swift 5", "\\\\?\\HID#VID_046D&PID_C08B#x", 0},
        {"", "", 0},
        {"触摸板", "", 0},  // only the listed keywords count
    };
    for (const Case& c : cases) EXPECT_EQ(touchpadPenalty(c.product, c.interfaceName), c.penalty) << c.product;
}

TEST(LowerAscii, OnlyAsciiLettersChange) {
    EXPECT_EQ(lowerAscii("Tessel Touch-Pad 2"), "tessel touch-pad 2");
    // E7 AC A6 are the three UTF-8 bytes of one character. Changing any of them would corrupt the
    // text, so bytes outside A to Z must pass through.
    EXPECT_EQ(lowerAscii("\xE7\xAC\xA6 HID"), "\xE7\xAC\xA6 hid");
}

TEST(Utf8, ConvertsSystemText) {
    EXPECT_EQ(toUtf8(L""), "");
    EXPECT_EQ(toUtf8(L"Mouse"), "Mouse");
    EXPECT_EQ(toUtf8(L"\u7b26\u5408"), "\xE7\xAC\xA6\xE5\x90\x88");
    EXPECT_EQ(toUtf8(L"\u00e9"), "\xC3\xA9");
}

TEST(Utf8, JoinsSurrogatePairsAndReplacesLoneSurrogates) {
    // UTF-16 units as the system hands them over, on either toolchain.
    auto units = [](std::initializer_list<unsigned> list) {
        std::wstring text;
        // Where wchar_t has 32 bits, a wide literal would hold U+1F5B1 as one element, so the pair
        // is appended unit by unit to reach toUtf8 as two surrogates.
        for (unsigned unit : list) text += static_cast<wchar_t>(unit);
        return text;
    };
    // The high unit gives 0xD83D - 0xD800 = 0x3D and the low one 0xDDB1 - 0xDC00 = 0x1B1; 0x10000
    // + 0x3D * 0x400 + 0x1B1 = 0x1F5B1, which takes four bytes in UTF-8.
    EXPECT_EQ(toUtf8(units({0xD83D, 0xDDB1})), "\xF0\x9F\x96\xB1");          // U+1F5B1
    // The unit after a lone high surrogate is not swallowed: x still appears after the replacement
    // character EF BF BD.
    EXPECT_EQ(toUtf8(units({'M', 0xD83D, 'x'})), "M\xEF\xBF\xBDx");          // lone high
    // Each unpaired unit gets its own replacement character, so a reversed pair gives two of them.
    EXPECT_EQ(toUtf8(units({0xDDB1, 0xD83D})), "\xEF\xBF\xBD\xEF\xBF\xBD");  // reversed
    EXPECT_EQ(toUtf8(units({0xD83D})), "\xEF\xBF\xBD");                      // at the end
}

namespace {

// Sets just the two fields that the choice cases vary; names, ids and transport keep their
// defaults.
MouseDevice device(int32_t penalty, bool openable = true) {
    MouseDevice d;
    d.openable = openable;
    d.penalty = penalty;
    return d;
}

}  // namespace

TEST(DefaultChoice, FirstDeviceThatIsNotATouchpad) {
    struct Case {
        const char* name;
        std::vector<MouseDevice> devices;
        int32_t chosen;
    };
    const int32_t pad = kTouchpadPenalty;
    // Openable devices come before others, then the higher penalty value wins (the touchpad's is
    // negative), then the lower index. With an unopenable mouse at 0 and an openable touchpad at
    // 1, the touchpad is chosen although its value is lower. Only an empty list gives -1.
    const Case cases[] = {
        {"empty list", {}, -1},
        {"touchpad first, then a mouse", {device(pad), device(0)}, 1},
        {"two mice", {device(0), device(0)}, 0},
        {"only a touchpad", {device(pad)}, 0},
        {"two touchpads", {device(pad), device(pad)}, 0},
        {"mouse not openable, touchpad openable", {device(0, false), device(pad)}, 1},
        {"nothing openable: the best of all", {device(pad, false), device(0, false)}, 1},
        {"nothing openable, equal keys: the first", {device(0, false), device(0, false)}, 0},
        {"touchpad, touchpad, mouse, mouse", {device(pad), device(pad), device(0), device(0)}, 2},
    };
    for (const Case& c : cases) EXPECT_EQ(chooseDefaultDevice(c.devices), c.chosen) << c.name;
}

TEST(DisplayLabel, NamesThenIdsThenTransport) {
    struct Case {
        const char* manufacturer;
        const char* product;
        const char* transport;
        uint32_t vendorId;
        uint32_t productId;
        const char* label;
    };
    // Without a product the manufacturer is left out as well, and the ids stand in. They are
    // lower-case hex padded to at least four digits: 0xabc becomes 0abc, while 0x12345 keeps all
    // five. An empty transport drops the brackets too.
    const Case cases[] = {
        {"Acme", "Optical Mouse", "USB", 0x1234, 0x5678, "Acme Optical Mouse [USB]"},
        {"", "Optical Mouse", "Bluetooth", 0, 0, "Optical Mouse [Bluetooth]"},
        {"Acme", "", "USB", 0x1234, 0x5678, "VID:1234 PID:5678 [USB]"},
        {"", "", "USB", 0xabc, 0x1, "VID:0abc PID:0001 [USB]"},
        {"", "", "I2C", 0x12345, 0, "VID:12345 PID:0000 [I2C]"},
        {"", "Mouse", "", 0, 0, "Mouse"},
    };
    for (const Case& c : cases) {
        MouseDevice d;
        d.manufacturer = c.manufacturer;
        d.product = c.product;
        d.transport = c.transport;
        d.vendorId = c.vendorId;
        d.productId = c.productId;
        EXPECT_EQ(displayLabel(d), c.label);
    }
}

TEST(DescribeDevice, NameSourcesInOrder) {
    const std::wstring usbName = L"\\\\?\\HID#VID_046D&PID_C077#7&1a2b3c&0&0000#{378de44c}";
    struct Case {
        const char* name;
        DeviceFacts facts;
        const char* product;
        const char* manufacturer;
        const char* label;
    };
    // The facts are a leading 0, the interface name, the HID product, the HID manufacturer and the
    // tree name. The manufacturer is kept only along with the device's own product string: when
    // the tree name replaces a generic one, "Contoso" is dropped so that it does not end up before
    // "Brindle USB Receiver".
    const Case cases[] = {
        {"own HID strings",
         {0, usbName, L"Swift 5", L"Brindle", L"Tree Name"},
         "Swift 5",
         "Brindle",
         "Brindle Swift 5 [USB]"},
        {"generic HID string: tree name",
         {0, usbName, L"HID-compliant mouse", L"Contoso", L"Brindle USB Receiver"},
         "Brindle USB Receiver",
         "",
         "Brindle USB Receiver [USB]"},
        {"generic HID string, no tree name: ids",
         {0, usbName, L"HID-compliant mouse", L"", L""},
         "",
         "",
         "VID:046d PID:c077 [USB]"},
        {"manufacturer request failed", {0, usbName, L"Pro Mouse", L"", L"Tree"}, "Pro Mouse", "", "Pro Mouse [USB]"},
        {"upper-case generic Chinese name",
         {0, usbName, L"\u7b26\u5408 HID \u6807\u51c6\u9f20\u6807", L"", L""},
         "",
         "",
         "VID:046d PID:c077 [USB]"},
        {"no interface name", {0, L"", L"", L"", L""}, "", "", "VID:0000 PID:0000 [USB]"},
        {"three units: no ids", {0, L"VID", L"", L"", L""}, "", "", "VID:0000 PID:0000 [USB]"},
    };
    for (const Case& c : cases) {
        const MouseDevice d = describeDevice(c.facts);
        EXPECT_EQ(d.product, c.product) << c.name;
        EXPECT_EQ(d.manufacturer, c.manufacturer) << c.name;
        EXPECT_EQ(displayLabel(d), c.label) << c.name;
        // No row says whether the device could be opened; describeDevice sets openable for each of
        // them, even without an interface name.
        EXPECT_TRUE(d.openable) << c.name;
        EXPECT_EQ(d.penalty, 0) << c.name;
    }
}

TEST(DescribeDevice, TouchpadAndTransport) {
    DeviceFacts touchpad{0, L"\\\\?\\ACPI#I2C_HID#4&2a0b#{378de44c}", L"HID-compliant touch pad", L"", L""};
    MouseDevice d = describeDevice(touchpad);
    EXPECT_EQ(d.transport, "I2C");
    // I2C_HID in the interface name earns the penalty even with an empty product, so this result
    // does not depend on whether the product string is kept as a name.
    EXPECT_EQ(d.penalty, kTouchpadPenalty);

    DeviceFacts tessel{0, L"\\\\?\\HID#VID_04F3&PID_3140#x", L"Tessel Touchpad", L"Tessel", L""};
    d = describeDevice(tessel);
    EXPECT_EQ(d.penalty, kTouchpadPenalty);
    EXPECT_EQ(d.vendorId, 0x04F3u);
    EXPECT_EQ(d.productId, 0x3140u);
}

TEST(CounterClock, FrequencyBelowTwoBecomesOne) {
    // The frequency is a divisor in the tick conversion, so zero and negative values must not get
    // through; 2 is the first value left unchanged.
    EXPECT_EQ(normalizeCounterFrequency(0), 1);
    EXPECT_EQ(normalizeCounterFrequency(1), 1);
    EXPECT_EQ(normalizeCounterFrequency(-5), 1);
    EXPECT_EQ(normalizeCounterFrequency(2), 2);
    EXPECT_EQ(normalizeCounterFrequency(10000000), 10000000);
}

TEST(CounterClock, TicksToNanoseconds) {
    struct Case {
        int64_t counter;
        int64_t frequency;
        int64_t ns;
    };
    // 30000005 ticks at 10 MHz are 3 whole seconds and 5 ticks of 100 ns, hence 3000000500. The
    // row ending in 7 at 1 GHz needs integer arithmetic throughout, because a double cannot hold a
    // number of that size to the last digit.
    const Case cases[] = {
        {0, 10000000, 0},
        {10000000, 10000000, 1000000000},
        {30000005, 10000000, 3000000500},
        {3, 3, 1000000000},
        {1, 3, 333333333},  // truncated
        {2, 3, 666666666},
        {7, 1, 7000000000},  // F = 1: Q * 1e9
        {123456789, 1, 123456789000000000},
        {1000000000000000, 10000000, 100000000000000000},  // ~3 years at 10 MHz: Q * 1e9 would overflow
        {1000000000000000007, 1000000000, 1000000000000000007},
        {2999999999, 2999999999, 1000000000},
    };
    for (const Case& c : cases) EXPECT_EQ(counterToNs(c.counter, c.frequency), c.ns) << c.counter << "/" << c.frequency;
}

TEST(CounterClock, ReadingsBecomeSteadyClockTimePoints) {
    // Counter at 10 MHz read as 123 s while the steady clock read 5 s: the offset maps the one
    // onto the other, and later readings move with the counter.
    const CounterClock clock = makeCounterClock(10000000, 1230000000, 5000000000);
    EXPECT_EQ(clock.frequency, 10000000);
    EXPECT_EQ(counterTimePointNs(clock, 1230000000), 5000000000);
    // At 10 MHz one tick is 100 ns. The counter's 123 s stood for 5 s on the steady clock, an
    // offset of -118 s, so 1240000000 ticks, or 124 s, come out as 6 s below.
    EXPECT_EQ(counterTimePointNs(clock, 1230000001), 5000000100);
    EXPECT_EQ(counterTimePointNs(clock, 1240000000), 6000000000);
    // Days of uptime at 10 MHz: no overflow on the way.
    const int64_t days = 40LL * 86400 * 10000000;
    // 40 days are 34560000000000 ticks, and that number times 1e9 does not fit in 64 bits. The
    // steady clock is taken as 0 at that reading, so 10000000 ticks later is exactly one second.
    EXPECT_EQ(counterTimePointNs(makeCounterClock(10000000, days, 0), days + 10000000), 1000000000);
    // A frequency the system could not give counts as 1 tick a second rather than dividing by 0.
    EXPECT_EQ(makeCounterClock(0, 7, 0).frequency, 1);
}

TEST(ErrorText, TrailingSpacesAndLineEndsTrimmed) {
    struct Case {
        const char* text;
        const char* trimmed;
    };
    // Trimming goes on from the end until it meets something other than a space, CR or LF, so
    // mixed runs vanish completely. A tab stops it, and a text made only of these characters
    // becomes empty.
    const Case cases[] = {
        {"Access is denied.\r\n", "Access is denied."},
        {"Access is denied. \r\n \n", "Access is denied."},
        {"tab stops\t\r\n", "tab stops\t"},
        {"  leading kept", "  leading kept"},
        {" \r\n", ""},
        {"", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(trimTrailingLineEnd(c.text), c.trimmed);
}

TEST(ErrorText, FormattedMessage) {
    EXPECT_EQ(formatMonitorErrorMessage("RegisterRawInputDevices", 5, "Access is denied."),
              "RegisterRawInputDevices failed: 0x00000005 (Access is denied.)");
    // The code is printed as eight upper-case hex digits without a sign, even with the top bit
    // set. An empty system text still leaves its parentheses, so the message keeps its shape.
    EXPECT_EQ(formatMonitorErrorMessage("CreateWindowEx (隐藏消息窗口)", 0x8007000E, ""),
              "CreateWindowEx (隐藏消息窗口) failed: 0x8007000E ()");
    const std::string longText(600, 'x');
    const std::string message = formatMonitorErrorMessage("Step", 1, longText);
    // The part before the text takes 25 characters, so the full message would have 25 + 600 + 1 =
    // 626. It is cut to 511, and the start with the step and the code survives.
    EXPECT_EQ(message.size(), 511u);
    EXPECT_EQ(message.rfind("Step failed: 0x00000001 (xxx", 0), 0u);
}

TEST(BackgroundShare, OfTheReportsBetweenTwoReadings) {
    struct Case {
        DeliveryCounts earlier;
        DeliveryCounts later;
        double share;  // -1: none
    };
    // Both counts are taken as differences: from {500, 100} to {1500, 350} there are 1000
    // delivered and 250 in the background, so 0.25. With nothing delivered there is no share,
    // which avoids dividing by zero, and a count that went backwards gives none either.
    const Case cases[] = {
        {{0, 0}, {1000, 0}, 0.0},
        {{0, 0}, {1000, 1000}, 1.0},
        {{500, 100}, {1500, 350}, 0.25},
        {{1000, 1000}, {1125, 1125}, 1.0},  // 125 coalesced background reports in a second
        {{1000, 400}, {1000, 400}, -1},     // nothing delivered in between
        {{0, 0}, {0, 0}, -1},
        {{1000, 400}, {900, 400}, -1},  // readings out of order
        {{1000, 400}, {1100, 300}, -1},
    };
    for (const Case& c : cases) {
        const std::optional<double> share = backgroundShare(c.earlier, c.later);
        SCOPED_TRACE(std::to_string(c.later.delivered - c.earlier.delivered) + " delivered, " +
                     std::to_string(c.later.background - c.earlier.background) + " in the background");
        if (c.share < 0) {
            EXPECT_FALSE(share.has_value());
        } else {
            // Has to be an ASSERT, as the next line dereferences the optional.
            ASSERT_TRUE(share.has_value());
            EXPECT_DOUBLE_EQ(*share, c.share);
        }
    }
}

TEST(WindowsBuild, NumberAndCoalescingFrom22H2) {
    struct Case {
        const char* text;
        uint32_t build;
        bool coalesces;
    };
    // The whole text must be digits: "22631.4317" is refused, not cut at the dot, and so are a
    // leading space or sign. 9999999999 does not fit in 32 bits. All of these give 0, which lies
    // below the coalescing builds, so an unknown build counts as not coalescing.
    const Case cases[] = {
        {"19045", 19045, false},  // Windows 10 22H2
        {"22000", 22000, false},  // Windows 11 21H2
        {"22621", 22621, true},   // Windows 11 22H2
        {"22631", 22631, true},   // 23H2
        {"26100", 26100, true},   // 24H2
        {"", 0, false},          {"22631.4317", 0, false}, {" 22631", 0, false},
        {"-22631", 0, false},    {"9999999999", 0, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(parseWindowsBuild(c.text), c.build) << c.text;
        EXPECT_EQ(coalescesBackgroundInput(parseWindowsBuild(c.text)), c.coalesces) << c.text;
    }
}
