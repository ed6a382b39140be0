// The USB link and Windows' throttling values as the monitor finds them, over fake device
// trees and a fake hub: the walk up from the mouse, the questions to the hub, and every way
// they can fail, which leaves the link unknown and never records an error.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "fake_monitor.h"
#include "../diag/log_folder.h"

namespace {

// The comma expression calls prepareLogFolder while the program's globals are initialized, ahead
// of the tests, and yields true whatever that call returns. The test body asserts the constant
// before it starts a monitor.
const bool kLogOff = (prepareLogFolder(LogMarker::None), true);

// A wireless receiver: keyboard on interface 0 polled every microframe, the mouse on
// interface 1 every fourth.
FakeDevice receiverMouse() {
    // MI_01 in the name makes this the receiver's second interface. The case expects interval 4,
    // so the link must come from that interface's own endpoint and not from the first interrupt
    // pipe the hub lists.
    FakeDevice device = usbMouse(L"VID_046D&PID_C53F&MI_01&Col01");
    // The nodes run from the mouse upwards. The port address sits on the whole USB device, one
    // node above the interface, and the hub is the node directly above that.
    device.tree = {
        {L"", L"", L"HID\\VID_046D&PID_C53F&MI_01&COL01\\8&3C&0&0000"},
        {L"", L"", L"USB\\VID_046D&PID_C53F&MI_01\\6&2B3C4D&0&0001"},
        {L"", L"", L"USB\\VID_046D&PID_C53F\\5&1A2B3C&0&3", kPort},
        {L"", L"", kHubId, 0, true},
    };
    device.port.speed = 2;
    device.port.pipes = {interruptIn(0x81, 1), interruptIn(0x82, 4)};
    // The lengths must add up to the stated total: 9 + 9 + 7 + 9 + 7 = 41. Endpoint 0x82 follows
    // interface 1 here and is also among the open pipes, which is what ties interval 4 to the
    // mouse.
    device.port.configuration = {9, 2, 41,   0, 2, 1, 0, 0xA0, 50,  // configuration, 41 bytes in all
                                 9, 4, 0,    0, 1, 3, 1, 1,    0,   // interface 0: keyboard
                                 7, 5, 0x81, 3, 8, 0, 1,            //
                                 9, 4, 1,    0, 1, 3, 1, 2,    0,   // interface 1: mouse
                                 7, 5, 0x82, 3, 8, 0, 4};
    return device;
}

// A Bluetooth mouse: its ancestors reach the radio, a USB device on a hub that would answer.
FakeDevice bluetoothMouse() {
    // Starting from a mouse on a working hub keeps the port data answerable, so an unknown link
    // can only come from the Bluetooth path itself.
    FakeDevice device = mouseOnHub(2, 1);
    device.interfaceName =
        L"\\\\?\\HID#{00001124-0000-1000-8000-00805f9b34fb}_VID&0002046d_PID&b023#9&1c2d3e&0&0000#"
        L"{378de44c-56ef-11d1-bc8c-00a0c91405dd}";
    // A walk that ignored the Bluetooth nodes would find a port address on the third node and a
    // hub on the fourth, and would report the radio's speed as the mouse's.
    device.tree = {
        {L"", L"", L"HID\\{00001124-0000-1000-8000-00805F9B34FB}_VID&0002046D_PID&B023\\9&1C2D3E&0&0000"},
        {L"", L"", L"BTHENUM\\{00001124-0000-1000-8000-00805F9B34FB}_VID&0002046D\\8&1"},
        {L"", L"", L"USB\\VID_8087&PID_0029\\5&1&0&10", kPort},
        {L"", L"", kHubId, 0, true},
    };
    return device;
}

// One device and the link expected for it. An empty optional means the value must stay unknown.
// hubOpenFails stands apart because it belongs to the whole fake system, not to a device.
struct LinkCase {
    const char* name;
    FakeDevice device;
    bool hubOpenFails;
    std::optional<UsbSpeed> speed;
    std::optional<uint32_t> bInterval;
    // Expected true just for a full-speed link whose port answers the qualifier request.
    // HighSpeedInterval4 answers it too but already runs at high speed, so it expects false.
    bool highSpeedCapable;
    std::optional<float> ceilingHz;
};

class LinkOfTheMouse : public FakeMonitorTest, public ::testing::WithParamInterface<LinkCase> {};

// Takes the device by value, so each case alters its own copy and returns it, which lets a case be
// written as one expression.
template <typename Change>
FakeDevice changed(FakeDevice device, Change change) {
    change(device);
    return device;
}

}  // namespace

TEST_P(LinkOfTheMouse, FromTheHubOrUnknown) {
    ASSERT_TRUE(kLogOff);
    const LinkCase& c = GetParam();
    // The fake must be filled before the monitor starts, because the worker reads the devices and
    // asks the hub while it builds its first list.
    fakeSystem.devices = {c.device};
    fakeSystem.hubOpenFails = c.hubOpenFails;
    startMonitor();
    const std::vector<MouseDevice> devices = monitor->devices();
    ASSERT_EQ(devices.size(), 1u);
    const UsbLink& link = devices[0].link;
    EXPECT_EQ(link.speed, c.speed);
    EXPECT_EQ(link.bInterval, c.bInterval);
    EXPECT_EQ(link.highSpeedCapable, c.highSpeedCapable);
    // Exact comparison works here because the expected rates are whole numbers a float holds
    // exactly. Two empty optionals also compare equal.
    EXPECT_EQ(linkCeilingHz(link), c.ceilingHz);
    EXPECT_EQ(monitor->lastError().kind, 0) << "an unknown link is no failure";
    EXPECT_EQ(displayLabel(devices[0]), "Brindle Swift 5 [USB]") << "the label does not change with the link";
}

// At full speed the ceiling is 1000 divided by the interval: 1 gives 1000 Hz, 2 gives 500. At high
// speed the interval is an exponent, 8000 / 2^(n-1): 1 gives 8000 Hz, 4 gives 1000. When the speed
// is known but no interval can be found, the ceiling stays unknown as well.
INSTANTIATE_TEST_SUITE_P(
    Trees, LinkOfTheMouse,
    ::testing::Values(
        LinkCase{"FullSpeedHubPort", mouseOnHub(1, 1), false, UsbSpeed::Full, 1u, false, 1000.0f},
        LinkCase{"HighSpeedDeviceHeldBack",
                 changed(mouseOnHub(1, 1), [](FakeDevice& d) { d.port.answersQualifier = true; }), false,
                 UsbSpeed::Full, 1u, true, 1000.0f},
        LinkCase{"LowSpeedHubPort", mouseOnHub(0, 1), false, UsbSpeed::Low, 1u, false, 125.0f},
        LinkCase{"HighSpeedInterval1", mouseOnHub(2, 1), false, UsbSpeed::High, 1u, false, 8000.0f},
        LinkCase{"HighSpeedInterval4", changed(mouseOnHub(2, 4), [](FakeDevice& d) { d.port.answersQualifier = true; }),
                 false, UsbSpeed::High, 4u, false, 1000.0f},
        LinkCase{"SuperSpeedPort",
                 changed(mouseOnHub(2, 1),
                         [](FakeDevice& d) {
                             // The port's speed value stays at 2, which alone means High in the
                             // other cases. The _EX_V2 answer must take precedence for the result
                             // to become Super.
                             d.port.v2Fails = false;
                             d.port.v2Flags = 0x3;
                         }),
                 false, UsbSpeed::Super, 1u, false, 8000.0f},
        LinkCase{"ReceiverInterfaceOfACompositeDevice", receiverMouse(), false, UsbSpeed::High, 4u, false, 1000.0f},
        LinkCase{"ConfigurationWhenNoInterruptPipeIsOpen",
                 changed(mouseOnHub(1, 1),
                         [](FakeDevice& d) {
                             // With no pipe open the interval has to come from the configuration.
                             // Its endpoint says 2 where the removed pipe said 1, so the expected
                             // 500 Hz shows which source was used.
                             d.port.pipes.clear();
                             d.port.configuration = {9, 2, 25, 0, 1, 1, 0, 0xA0, 50, 9, 4, 0, 0,
                                                     1, 3, 1,  2, 0, 7, 5, 0x81, 3,  8, 0, 2};
                         }),
                 false, UsbSpeed::Full, 2u, false, 500.0f},
        LinkCase{"BluetoothMouse", bluetoothMouse(), false, std::nullopt, std::nullopt, false, std::nullopt},
        LinkCase{"HubCannotBeOpened", mouseOnHub(2, 1), true, std::nullopt, std::nullopt, false, std::nullopt},
        LinkCase{"ConnectionQueryFails",
                 changed(mouseOnHub(2, 1), [](FakeDevice& d) { d.port.connectionFails = true; }), false, std::nullopt,
                 std::nullopt, false, std::nullopt},
        LinkCase{"NoDeviceOnThePort", changed(mouseOnHub(2, 1), [](FakeDevice& d) { d.port.notConnected = true; }),
                 false, std::nullopt, std::nullopt, false, std::nullopt},
        LinkCase{"NoPortAddress", changed(mouseOnHub(2, 1), [](FakeDevice& d) { d.tree[1].address = 0; }), false,
                 std::nullopt, std::nullopt, false, std::nullopt},
        LinkCase{"ParentWithoutHubInterface", changed(mouseOnHub(2, 1), [](FakeDevice& d) { d.tree[2].hub = false; }),
                 false, std::nullopt, std::nullopt, false, std::nullopt},
        LinkCase{"ParentIdUnreadable", changed(mouseOnHub(2, 1), [](FakeDevice& d) { d.tree[1].instanceId.clear(); }),
                 false, std::nullopt, std::nullopt, false, std::nullopt},
        LinkCase{"NoParent", changed(mouseOnHub(2, 1), [](FakeDevice& d) { d.tree.resize(1); }), false, std::nullopt,
                 std::nullopt, false, std::nullopt},
        LinkCase{"NodeNotFound", changed(mouseOnHub(2, 1), [](FakeDevice& d) { d.tree.clear(); }), false, std::nullopt,
                 std::nullopt, false, std::nullopt},
        LinkCase{"NoPipeNoConfiguration", changed(mouseOnHub(2, 1), [](FakeDevice& d) { d.port.pipes.clear(); }), false,
                 UsbSpeed::High, std::nullopt, false, std::nullopt}),
    [](const ::testing::TestParamInfo<LinkCase>& info) { return std::string(info.param.name); });

// An unknown link could also result from asking the hub and discarding the answer. The request
// counter shows that no question was sent at all.
TEST_F(FakeMonitorTest, BluetoothMouseAsksNoHub) {
    fakeSystem.devices = {bluetoothMouse()};
    startMonitor();
    EXPECT_EQ(fakeSystem.hubQuestions.load(), 0);
}

TEST_F(FakeMonitorTest, ThrottleValuesAreReadWithEveryDeviceList) {
    fakeSystem.devices = {usbMouse()};
    // The second value carries its number as text, and "4" must be read as 4. The forced value is
    // left out, so it must be empty rather than 0.
    fakeSystem.mouseSettings = {{L"RawMouseThrottleEnabled", 1, L""},
                                {L"RawMouseThrottleDuration", 0, L"4"},  // written as text
                                {L"RawMouseThrottleLeeway", 2, L""}};
    startMonitor();
    BackgroundThrottle throttle = monitor->backgroundThrottle();
    EXPECT_EQ(throttle.enabled, 1u);
    EXPECT_EQ(throttle.forced, std::nullopt);
    EXPECT_EQ(throttle.durationMs, 4u);
    EXPECT_EQ(throttle.leewayMs, 2u);

    // This replaces the whole set, so values read earlier but now absent must be cleared. "8 ms"
    // must be refused entirely, not read as 8.
    fakeSystem.mouseSettings = {{L"RawMouseThrottleForced", 1, L""}, {L"RawMouseThrottleDuration", 0, L"8 ms"}};
    sendDeviceChange(GIDC_ARRIVAL);
    throttle = monitor->backgroundThrottle();
    EXPECT_EQ(throttle.enabled, std::nullopt);
    EXPECT_EQ(throttle.forced, 1u);
    EXPECT_EQ(throttle.durationMs, std::nullopt) << "text that is not a number";
    EXPECT_EQ(throttle.leewayMs, std::nullopt);

    fakeSystem.mouseSettings.clear();
    // The notice code 0 is neither an arrival nor a removal, yet the values must be read again.
    sendDeviceChange(0);
    EXPECT_FALSE(monitor->backgroundThrottle().anyPresent());
    EXPECT_EQ(fakeSystem.registryReads.load(), 12) << "four values at start and at each of two notices";
}
