// The USB link's rules: the ceiling from speed and interval, what the hub's answers mean, the
// configuration descriptor, the instance ids on the way up and the notice.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "input/text_conversion.h"
#include "input/usb_link.h"

namespace {

// Bytes in order: length 9, type 4, the interface number, alternate setting 0, one endpoint, then
// class, subclass and protocol, and no name string. The endpoint count stays 1 even where a test
// puts two endpoints after it, so no expected value may rest on that byte.
std::vector<uint8_t> interfaceDescriptor(uint8_t number) {
    return {9, 4, number, 0, 1, 3, 1, 2, 0};  // HID boot mouse
}

// Length 7, type 5, then address, attributes, the packet size 8 as two bytes with the low one
// first, and the interval last.
std::vector<uint8_t> endpointDescriptor(uint8_t address, uint8_t attributes, uint8_t interval) {
    return {7, 5, address, attributes, 8, 0, interval};
}

// A configuration descriptor with its total length filled in.
std::vector<uint8_t> configuration(const std::vector<std::vector<uint8_t>>& parts) {
    // Bytes 2 and 3 are placeholders for the total length, which is known once the parts are
    // appended. The interface count in byte 4 is fixed at 2, also for the tests that pass a single
    // interface.
    std::vector<uint8_t> out = {9, 2, 0, 0, 2, 1, 0, 0xA0, 50};
    for (const auto& part : parts) out.insert(out.end(), part.begin(), part.end());
    // The total length covers this header too and is stored low byte first: two interfaces with
    // three endpoints give 9 + 2 * 9 + 3 * 7 = 48, so the bytes are 48 and 0.
    out[2] = static_cast<uint8_t>(out.size() & 0xFF);
    out[3] = static_cast<uint8_t>(out.size() >> 8);
    return out;
}

// Same argument order as endpointDescriptor, so a pipe and its descriptor can be written alike.
EndpointInfo pipe(uint8_t address, uint8_t attributes, uint8_t interval) {
    return {address, attributes, interval};
}

// Bit 7 of an endpoint address gives the direction: 0x81 is endpoint 1 towards the host, 0x01 is
// endpoint 1 away from it. The low two bits of the attributes give the transfer type, 3 for
// interrupt and 2 for bulk.
const uint8_t kInterruptIn = 0x81;
const uint8_t kInterruptOut = 0x01;
const uint8_t kInterrupt = 3;
const uint8_t kBulk = 2;

}  // namespace

TEST(LinkCeiling, FromSpeedAndInterval) {
    struct Case {
        std::optional<UsbSpeed> speed;
        std::optional<uint32_t> bInterval;
        // Compared exactly, without a tolerance: each rate in the table, 62.5 and 31.25 included,
        // is a value a float holds exactly.
        std::optional<float> ceilingHz;
    };
    // Worked rows: full speed with 7 rounds down to 4 ms, so 250 Hz; 255 would be 128 ms and is
    // cut to 32 ms, so 31.25 Hz. High speed with 4 is 8 microframes of 125 µs, so 1000 Hz. An
    // interval of 0 has no ceiling at full and high speed but still gives 125 Hz at low speed, and
    // 256 does not fit the descriptor's single byte.
    const Case cases[] = {
        // As Windows polls, by the tables of Microsoft's USB_ENDPOINT_DESCRIPTOR remarks.
        // Full speed: every 2^floor(log2(bInterval)) ms, at most 32 ms.
        {UsbSpeed::Full, 1, 1000.0f},
        {UsbSpeed::Full, 2, 500.0f},
        {UsbSpeed::Full, 3, 500.0f},
        {UsbSpeed::Full, 4, 250.0f},
        {UsbSpeed::Full, 7, 250.0f},
        {UsbSpeed::Full, 8, 125.0f},
        {UsbSpeed::Full, 15, 125.0f},
        {UsbSpeed::Full, 16, 62.5f},
        {UsbSpeed::Full, 31, 62.5f},
        {UsbSpeed::Full, 32, 31.25f},
        {UsbSpeed::Full, 255, 31.25f},
        {UsbSpeed::Full, 0, std::nullopt},
        {UsbSpeed::Full, 256, std::nullopt},
        // Low speed: every 8 ms up to bInterval 15, 16 ms up to 35, 32 ms above; a low-speed
        // mouse that asks for every frame still gets every eighth.
        {UsbSpeed::Low, 0, 125.0f},
        {UsbSpeed::Low, 1, 125.0f},
        {UsbSpeed::Low, 2, 125.0f},
        {UsbSpeed::Low, 4, 125.0f},
        {UsbSpeed::Low, 8, 125.0f},
        {UsbSpeed::Low, 10, 125.0f},
        {UsbSpeed::Low, 15, 125.0f},
        {UsbSpeed::Low, 16, 62.5f},
        {UsbSpeed::Low, 35, 62.5f},
        {UsbSpeed::Low, 36, 31.25f},
        {UsbSpeed::Low, 255, 31.25f},
        {UsbSpeed::Low, 256, std::nullopt},
        // High speed and above: every 2^(bInterval - 1) microframes up to bInterval 6, then every
        // 32 microframes (4 ms) up to 255.
        {UsbSpeed::High, 1, 8000.0f},
        {UsbSpeed::High, 2, 4000.0f},
        {UsbSpeed::High, 3, 2000.0f},
        {UsbSpeed::High, 4, 1000.0f},
        {UsbSpeed::High, 5, 500.0f},
        {UsbSpeed::High, 6, 250.0f},
        {UsbSpeed::High, 7, 250.0f},
        {UsbSpeed::High, 9, 250.0f},
        {UsbSpeed::High, 16, 250.0f},
        {UsbSpeed::High, 17, 250.0f},
        {UsbSpeed::High, 255, 250.0f},
        {UsbSpeed::High, 256, std::nullopt},
        {UsbSpeed::High, 0, std::nullopt},
        {UsbSpeed::Super, 1, 8000.0f},
        {UsbSpeed::Super, 8, 250.0f},
        {UsbSpeed::SuperPlus, 4, 1000.0f},
        // Unknown parts.
        {std::nullopt, 1, std::nullopt},
        {UsbSpeed::High, std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        UsbLink link;
        link.speed = c.speed;
        link.bInterval = c.bInterval;
        SCOPED_TRACE(std::string(c.speed ? linkSpeedName(*c.speed) : "unknown") + " bInterval " +
                     (c.bInterval ? std::to_string(*c.bInterval) : "unknown"));
        EXPECT_EQ(linkCeilingHz(link), c.ceilingHz);
    }
}

// Each set of answers starts from a plain one and changes a field or two, so a failing row points
// at the field that was misread.
TEST(LinkCeiling, HubAnswersToLink) {
    struct Case {
        const char* name;
        HubAnswers answers;
        std::optional<UsbSpeed> speed;
        std::optional<uint32_t> bInterval;
        bool highSpeedCapable;
    };
    // The raw speed numbers used here are 0 for low, 1 for full and 2 for high; anything faster
    // shows in v2Flags instead.
    HubAnswers fullSpeedPort;
    fullSpeedPort.connected = true;
    fullSpeedPort.speed = 1;
    fullSpeedPort.pipes = {pipe(kInterruptIn, kInterrupt, 1)};

    // Differs from fullSpeedPort in this flag alone, and that turns highSpeedCapable from false to
    // true while speed and interval stay the same.
    HubAnswers heldBack = fullSpeedPort;  // a high-speed device behind a full-speed hub
    heldBack.qualifierAnswered = true;

    HubAnswers highSpeed1;
    highSpeed1.connected = true;
    highSpeed1.speed = 2;
    highSpeed1.pipes = {pipe(kInterruptIn, kInterrupt, 1)};

    HubAnswers highSpeed4 = highSpeed1;
    highSpeed4.pipes = {pipe(kInterruptIn, kInterrupt, 4)};
    highSpeed4.qualifierAnswered = true;  // only asked at full speed; means nothing here

    // Bit 0 decides: flags 3 read as Super, while highSpeedV2 with flags 2 stays High. The flags
    // 0xF of superSpeedPlus lift the result to SuperPlus, all with the same raw speed 2.
    HubAnswers superSpeed = highSpeed1;  // the _EX answer calls it high speed
    superSpeed.v2Flags = 0x1 | 0x2;

    HubAnswers superSpeedPlus = highSpeed1;
    superSpeedPlus.v2Flags = 0xF;

    HubAnswers highSpeedV2 = highSpeed1;  // answers _EX_V2 without SuperSpeed
    highSpeedV2.v2Flags = 0x2;            // capable of SuperSpeed but not running at it

    // Speed and pipe are still filled in, yet the link must come out wholly unknown: without a
    // connected device the other fields count for nothing.
    HubAnswers notConnected = highSpeed1;
    notConnected.connected = false;

    HubAnswers composite;  // keyboard on interface 0 at 1, the mouse on interface 1 at 4
    composite.connected = true;
    composite.speed = 2;
    composite.interfaceNumber = 1;
    // A pipe does not say which interface it belongs to. The configuration ties 0x82 to interface
    // 1, which gives 4; a plain minimum over the pipes would give the keyboard's 1.
    composite.pipes = {pipe(kInterruptIn, kInterrupt, 1), pipe(0x82, kInterrupt, 4)};
    composite.configuration = configuration({interfaceDescriptor(0), endpointDescriptor(kInterruptIn, kInterrupt, 1),
                                             interfaceDescriptor(1), endpointDescriptor(0x82, kInterrupt, 4)});

    // With no configuration to match interface 1 against, the result falls back on the
    // interrupt-IN pipes and becomes 1 instead of 4.
    HubAnswers compositeWithoutConfiguration = composite;
    compositeWithoutConfiguration.configuration.clear();

    HubAnswers noInterruptPipe;  // pipes not open yet: the configuration tells
    noInterruptPipe.connected = true;
    noInterruptPipe.speed = 1;
    // Neither pipe may be used: the first is interrupt but OUT, the second is IN but bulk. The
    // configuration holds the same OUT endpoint at 1 before the IN endpoint at 2, so the expected
    // 2 also shows that direction is checked there.
    noInterruptPipe.pipes = {pipe(kInterruptOut, kInterrupt, 1), pipe(0x83, kBulk, 0)};
    noInterruptPipe.configuration =
        configuration({interfaceDescriptor(0), endpointDescriptor(kInterruptOut, kInterrupt, 1),
                       endpointDescriptor(kInterruptIn, kInterrupt, 2)});

    // The speed is still reported when no interval can be found, so the two fields are unknown
    // independently of each other.
    HubAnswers nothingToPoll;
    nothingToPoll.connected = true;
    nothingToPoll.speed = 1;

    HubAnswers lowSpeed;
    lowSpeed.connected = true;
    lowSpeed.speed = 0;
    lowSpeed.pipes = {pipe(kInterruptIn, kInterrupt, 10)};
    lowSpeed.qualifierAnswered = true;  // cannot be high-speed capable at low speed

    const Case cases[] = {
        {"full-speed hub port", fullSpeedPort, UsbSpeed::Full, 1u, false},
        {"high-speed device held back", heldBack, UsbSpeed::Full, 1u, true},
        {"high speed, bInterval 1", highSpeed1, UsbSpeed::High, 1u, false},
        {"high speed, bInterval 4", highSpeed4, UsbSpeed::High, 4u, false},
        {"SuperSpeed port", superSpeed, UsbSpeed::Super, 1u, false},
        {"SuperSpeedPlus port", superSpeedPlus, UsbSpeed::SuperPlus, 1u, false},
        {"_EX_V2 without SuperSpeed", highSpeedV2, UsbSpeed::High, 1u, false},
        {"no device connected", notConnected, std::nullopt, std::nullopt, false},
        {"composite: the mouse's interface", composite, UsbSpeed::High, 4u, false},
        {"composite without configuration", compositeWithoutConfiguration, UsbSpeed::High, 1u, false},
        {"no interrupt-IN pipe", noInterruptPipe, UsbSpeed::Full, 2u, false},
        {"nothing to poll", nothingToPoll, UsbSpeed::Full, std::nullopt, false},
        {"low speed", lowSpeed, UsbSpeed::Low, 10u, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const UsbLink link = linkFromHubAnswers(c.answers);
        EXPECT_EQ(link.speed, c.speed);
        EXPECT_EQ(link.bInterval, c.bInterval);
        EXPECT_EQ(link.highSpeedCapable, c.highSpeedCapable);
    }
}

TEST(LinkCeiling, ConfigurationDescriptor) {
    // Interface 0 polls at 8 and interface 1 at 1, so the search over any interface must go past
    // the first match to find the smaller value.
    const std::vector<uint8_t> twoInterfaces =
        configuration({interfaceDescriptor(0), endpointDescriptor(kInterruptIn, kInterrupt, 8), interfaceDescriptor(1),
                       endpointDescriptor(0x82, kInterrupt, 1), endpointDescriptor(0x02, kInterrupt, 1)});
    std::vector<uint8_t> truncated = twoInterfaces;  // the total length says more than came
    // Cuts 48 bytes to 34, which ends just after the descriptor of interface 1, while the header
    // still says 48. Reading must stop at the bytes present: interface 0 still gives 8, interface
    // 1 gives nothing.
    truncated.resize(truncated.size() - 14);         // both endpoints of interface 1 lost
    std::vector<uint8_t> zeroLength = configuration({interfaceDescriptor(0)});
    zeroLength.push_back(0);  // a descriptor of length 0 would loop for ever
    zeroLength.push_back(5);
    // Raises the total from 18 to 20 so that the two added bytes lie inside the stated length;
    // otherwise a reader could stop before the zero length and the case would test nothing.
    zeroLength[2] = static_cast<uint8_t>(zeroLength.size());
    std::vector<uint8_t> notAConfiguration = twoInterfaces;
    // Byte 1 is the descriptor type; with anything but 2 there the whole buffer is refused,
    // although the endpoints behind it are intact.
    notAConfiguration[1] = 1;

    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        // Empty means any interface, not interface 0.
        std::optional<int> interfaceNumber;
        std::optional<uint32_t> bInterval;
    };
    const Case cases[] = {
        {"any interface: the smallest", twoInterfaces, std::nullopt, 1u},
        {"interface 0", twoInterfaces, 0, 8u},
        {"interface 1", twoInterfaces, 1, 1u},
        {"no such interface", twoInterfaces, 2, std::nullopt},
        {"truncated: what came before", truncated, 1, std::nullopt},
        {"truncated, interface 0", truncated, 0, 8u},
        {"zero-length descriptor", zeroLength, std::nullopt, std::nullopt},
        {"not a configuration", notAConfiguration, std::nullopt, std::nullopt},
        {"empty", {}, std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(configurationInterval(c.bytes, c.interfaceNumber), c.bInterval);
    }
}

TEST(LinkCeiling, InstanceIdsOnTheWayUp) {
    struct Case {
        const wchar_t* id;
        UsbNodeKind kind;
        std::optional<int> interfaceNumber;
    };
    // Kind and number are judged apart: the HID id is Other and still yields interface 1. Letter
    // case does not matter, and the two digits after MI_ are hexadecimal, so mi_0a is 10. Only the
    // part between the first two backslashes may supply the number, since a serial number can
    // contain the same text.
    const Case cases[] = {
        {L"USB\\VID_046D&PID_C53F\\5&1A2B3C&0&2", UsbNodeKind::Device, std::nullopt},
        {L"USB\\VID_046D&PID_C53F&MI_01\\6&2B3C4D&0&0001", UsbNodeKind::Interface, 1},
        {L"usb\\vid_1532&pid_00b4&mi_0a\\7&1&0&000a", UsbNodeKind::Interface, 10},
        {L"USB\\ROOT_HUB30\\4&2D6B1A0&0&0", UsbNodeKind::Device, std::nullopt},
        {L"HID\\VID_046D&PID_C53F&MI_01&COL01\\8&3C&0&0000", UsbNodeKind::Other, 1},
        {L"BTHENUM\\{00001124-0000-1000-8000-00805F9B34FB}_VID&0002046D\\9&1", UsbNodeKind::Other, std::nullopt},
        {L"USB\\VID_046D&PID_C53F\\SERIAL&MI_01", UsbNodeKind::Device, std::nullopt},  // the instance part
        {L"USB\\VID_046D&PID_C53F&MI_0\\6&2", UsbNodeKind::Device, std::nullopt},      // one digit only
        {L"", UsbNodeKind::Other, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(toUtf8(c.id));
        EXPECT_EQ(usbNodeKind(c.id), c.kind);
        EXPECT_EQ(interfaceNumberFromInstanceId(c.id), c.interfaceNumber);
    }
}

TEST(LinkCeiling, SummaryAndNotice) {
    UsbLink fullSpeed;
    fullSpeed.speed = UsbSpeed::Full;
    fullSpeed.bInterval = 1;
    // Same speed and ceiling as fullSpeed, so the summary and title are identical; the capability
    // changes just the notice's detail, from the device's own limit to the hub advice.
    UsbLink heldBack = fullSpeed;
    heldBack.highSpeedCapable = true;
    UsbLink highSpeed;
    highSpeed.speed = UsbSpeed::High;
    highSpeed.bInterval = 1;
    UsbLink lowSpeed;
    lowSpeed.speed = UsbSpeed::Low;
    lowSpeed.bInterval = 1;
    UsbLink slow;
    slow.speed = UsbSpeed::Low;
    slow.bInterval = 16;
    // With no interval there is no ceiling, so the summary stops after the speed and no notice
    // appears even for a target of 8000.
    UsbLink speedOnly;
    speedOnly.speed = UsbSpeed::High;

    struct Case {
        const char* name;
        UsbLink link;
        float targetHz;
        std::string summary;
        std::string title;
        std::string detail;
    };
    // Tells the user to plug the receiver or mouse into a port on the mainboard rather than
    // through a hub.
    const std::string hubAdvice = "请把接收器或鼠标插到主板上的 USB 口，不要经过集线器。";
    // A notice needs a target strictly above the ceiling: 1000 against 1000 gives none, 125
    // against 62.5 gives one. Empty title and detail stand for no notice.
    const Case cases[] = {
        {"full speed, target 2000", fullSpeed, 2000.0f, "USB 全速 (12 Mbit/s)，bInterval 1，最高 1000 Hz",
         "此接口最高 1000 Hz", "该鼠标（或接收器）最高 1000 Hz"},
        {"full speed, target 1000", fullSpeed, 1000.0f, "USB 全速 (12 Mbit/s)，bInterval 1，最高 1000 Hz", "", ""},
        {"held back by a hub", heldBack, 8000.0f, "USB 全速 (12 Mbit/s)，bInterval 1，最高 1000 Hz",
         "此接口最高 1000 Hz", hubAdvice},
        {"high speed, target 8000", highSpeed, 8000.0f, "USB 高速 (480 Mbit/s)，bInterval 1，最高 8000 Hz", "", ""},
        {"low speed asking for every frame", lowSpeed, 1000.0f, "USB 低速 (1.5 Mbit/s)，bInterval 1，最高 125 Hz",
         "此接口最高 125 Hz", "该鼠标（或接收器）最高 125 Hz"},
        {"low speed, target 125", lowSpeed, 125.0f, "USB 低速 (1.5 Mbit/s)，bInterval 1，最高 125 Hz", "", ""},
        {"fractional ceiling", slow, 125.0f, "USB 低速 (1.5 Mbit/s)，bInterval 16，最高 62.5 Hz", "此接口最高 62.5 Hz",
         "该鼠标（或接收器）最高 62.5 Hz"},
        {"speed only", speedOnly, 8000.0f, "USB 高速 (480 Mbit/s)", "", ""},
        {"unknown", UsbLink(), 8000.0f, "", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(linkSummary(c.link), c.summary);
        const LinkNotice notice = linkCeilingNotice(c.link, c.targetHz);
        EXPECT_EQ(notice.title, c.title);
        EXPECT_EQ(notice.detail, c.detail);
    }
}

TEST(LinkCeiling, SpeedNames) {
    // The names are C strings, so their characters are compared; a plain equality check would
    // compare pointers.
    EXPECT_STREQ(linkSpeedName(UsbSpeed::Low), "low");
    EXPECT_STREQ(linkSpeedName(UsbSpeed::Full), "full");
    EXPECT_STREQ(linkSpeedName(UsbSpeed::High), "high");
    EXPECT_STREQ(linkSpeedName(UsbSpeed::Super), "super");
    EXPECT_STREQ(linkSpeedName(UsbSpeed::SuperPlus), "superPlus");
    // Whole rates print without a decimal point, others keep their fraction; the summary and
    // notice texts rely on this.
    EXPECT_EQ(formatRateHz(8000.0f), "8000");
    EXPECT_EQ(formatRateHz(31.25f), "31.25");
}

// Each name reads back as its speed, nothing else does; the JSON fields null where unknown.
TEST(LinkCeiling, NamesBackAndJsonFields) {
    // The speeds are listed by hand, so a speed added to the enum must be added here to be
    // covered.
    for (const UsbSpeed speed : {UsbSpeed::Low, UsbSpeed::Full, UsbSpeed::High, UsbSpeed::Super, UsbSpeed::SuperPlus}) {
        EXPECT_EQ(usbSpeedFromName(linkSpeedName(speed)), speed) << linkSpeedName(speed);
    }
    // The match is exact: a different case, a trailing space, an empty text or the number of
    // Mbit/s finds no speed.
    for (const char* other : {"", "High", "superplus", "full ", "480"}) {
        EXPECT_EQ(usbSpeedFromName(other), std::nullopt) << other;
    }
    struct Case {
        UsbLink link;
        const char* json;
    };
    // The braces fill UsbLink by position: speed, bInterval, highSpeedCapable. Reordering its
    // members would change or break these rows. The ceiling is derived, so full speed with 4 gives
    // 250, and it is null as soon as speed or interval is unknown. highSpeedCapable has no field
    // of its own.
    const Case cases[] = {
        {{UsbSpeed::High, 1u, false}, R"("linkSpeed":"high","bInterval":1,"ceilingHz":8000)"},
        {{UsbSpeed::Full, 4u, true}, R"("linkSpeed":"full","bInterval":4,"ceilingHz":250)"},
        {{UsbSpeed::Low, 1u, false}, R"("linkSpeed":"low","bInterval":1,"ceilingHz":125)"},
        {{UsbSpeed::Full, std::nullopt, false}, R"("linkSpeed":"full","bInterval":null,"ceilingHz":null)"},
        {{std::nullopt, 1u, false}, R"("linkSpeed":null,"bInterval":1,"ceilingHz":null)"},
        {{}, R"("linkSpeed":null,"bInterval":null,"ceilingHz":null)"},
    };
    // The result is a run of fields without surrounding braces or a trailing comma, so the caller
    // has to place it inside an object.
    for (const Case& c : cases) EXPECT_EQ(linkJsonFields(c.link), c.json) << c.json;
}
