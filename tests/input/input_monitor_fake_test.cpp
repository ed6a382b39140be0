// The monitor over fake system calls (diagnostic log off): the automatic choice, the names,
// which reports reach the callback, device notices, the list retry, a slow device that must not
// hold up the main thread, and the worker's failures.
#include <chrono>
#include <cstdio>
#include <future>
#include <thread>

#include "diag/debug_log.h"
#include "engine/rate_analyzer.h"
#include "fake_monitor.h"
#include "../diag/log_folder.h"

namespace {

// No marker in this process: the log is off for every test here.
const bool kLogOff = (prepareLogFolder(LogMarker::None), true);

}  // namespace

// Later checks, such as the latency clock never being read, hold only while the log is off, so
// this test pins that condition down.
TEST_F(FakeMonitorTest, LogIsOffInThisProgram) {
    ASSERT_TRUE(kLogOff);
    EXPECT_FALSE(debugLogEnabled());
}

// `chosen` is an index into `devices`, in the order the fake lists them; -1 means that nothing is
// selected.
struct ChoiceCase {
    const char* name;
    std::vector<FakeDevice> devices;
    int32_t chosen;
};

class AutomaticChoice : public FakeMonitorTest, public ::testing::WithParamInterface<ChoiceCase> {};

// A touchpad is passed over only when something else is listed: alone it is still chosen, at index
// 0. Among equals the first wins, as in TwoMice.
TEST_P(AutomaticChoice, ChoosesTheFirstDeviceThatIsNotATouchpad) {
    fakeSystem.devices = GetParam().devices;
    startMonitor();
    EXPECT_EQ(monitor->devices().size(), GetParam().devices.size());
    EXPECT_EQ(monitor->selectedIndex(), GetParam().chosen);
    // This holds for the empty list too: having no devices is a valid state, not a failure.
    EXPECT_EQ(monitor->lastError().kind, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Devices, AutomaticChoice,
    ::testing::Values(ChoiceCase{"TouchpadThenUsbMouse", {touchpad(), usbMouse()}, 1},
                      ChoiceCase{"TwoMice", {usbMouse(), usbMouse(L"VID_1532&PID_0084", L"Talon", L"Norvik")}, 0},
                      ChoiceCase{"OnlyTouchpad", {touchpad()}, 0}, ChoiceCase{"NoDevices", {}, -1}),
    [](const ::testing::TestParamInfo<ChoiceCase>& info) { return std::string(info.param.name); });

TEST_F(FakeMonitorTest, KeyboardsAreNotListed) {
    // The keyboard comes first so that positions shift: the mouse is device 1 of the fake but
    // entry 0 of the monitor's list. The handle check below proves that the entry kept its own
    // handle after the keyboard was skipped.
    FakeDevice keyboard = usbMouse(L"VID_046D&PID_C31C", L"Keyboard K1", L"Brindle");
    keyboard.type = RIM_TYPEKEYBOARD;
    fakeSystem.devices = {keyboard, usbMouse()};
    startMonitor();
    ASSERT_EQ(labels(), std::vector<std::string>({"Brindle Swift 5 [USB]"}));
    EXPECT_EQ(monitor->devices()[0].handle, reinterpret_cast<MouseDeviceHandle>(fakeDeviceHandle(1)));
    EXPECT_EQ(monitor->selectedIndex(), 0);
}

// An empty `manufacturer` means that the record must hold none, even where the fake device offers
// a string.
struct NamingCase {
    const char* name;
    FakeDevice device;
    const char* label;
    const char* manufacturer;
};

class DeviceNaming : public FakeMonitorTest, public ::testing::WithParamInterface<NamingCase> {};

TEST_P(DeviceNaming, LabelFromTheBestNameSource) {
    fakeSystem.devices = {GetParam().device};
    startMonitor();
    const std::vector<MouseDevice> devices = monitor->devices();
    ASSERT_EQ(devices.size(), 1u);
    EXPECT_EQ(displayLabel(devices[0]), GetParam().label);
    EXPECT_EQ(devices[0].manufacturer, GetParam().manufacturer);
    // Checked for every case, including the one whose open fails: that failure costs the HID
    // strings but does not change this flag.
    EXPECT_TRUE(devices[0].openable);
}

// Gives the device a product string that names no model, which forces the lookup into the tree.
// The manufacturer is set on purpose: the cases built with this helper expect it to be dropped
// together with the generic product.
FakeDevice withGenericHidName(FakeDevice device, std::vector<FakeNode> tree) {
    device.hidProduct = L"HID-compliant mouse";
    device.hidManufacturer = L"Contoso";
    device.tree = std::move(tree);
    return device;
}

// Replaces only the interface name and leaves the HID strings as they were, so a case can test
// what the name alone decides, such as the transport.
FakeDevice withInterfaceName(FakeDevice device, const wchar_t* name) {
    device.interfaceName = name;
    return device;
}

// The flags are passed by position: open, product, manufacturer. A failed open stands for losing
// both strings, while the other two make a single request fail.
FakeDevice failing(FakeDevice device, bool openFails, bool productFails, bool manufacturerFails) {
    device.openFails = openFails;
    device.productFails = productFails;
    device.manufacturerFails = manufacturerFails;
    return device;
}

// The order of sources is the device's own HID strings, then a usable text in the tree from the
// device upwards, then the ids. With four generic nodes, for example, VID_046D&PID_C077 becomes
// "VID:046d PID:c077". Without an interface name the ids are zero, although the fake still holds
// good HID strings. When a name contains both the ACPI and the I2C marks, I2C decides.
INSTANTIATE_TEST_SUITE_P(
    Sources, DeviceNaming,
    ::testing::Values(
        NamingCase{"OwnHidStrings", usbMouse(), "Brindle Swift 5 [USB]", "Brindle"},
        NamingCase{
            "GenericHidStringTakesTreeNameOfParent",
            withGenericHidName(usbMouse(L"VID_046D&PID_C52B"), {{L"", L"HID-compliant mouse"},
                                                                {L"", L"USB Input Device"},
                                                                {L"Brindle USB Receiver", L"USB Composite Device"}}),
            "Brindle USB Receiver [USB]", ""},
        NamingCase{"DescriptionWhenFriendlyNameIsGeneric",
                   withGenericHidName(usbMouse(L"VID_1532&PID_0084"), {{L"HID-compliant mouse", L"Norvik Talon"}}),
                   "Norvik Talon [USB]", ""},
        NamingCase{"EverythingGenericFallsBackToIds",
                   withGenericHidName(usbMouse(L"VID_046D&PID_C077"), {{L"HID-compliant mouse", L"HID-compliant mouse"},
                                                                       {L"", L"USB Input Device"},
                                                                       {L"", L"USB Composite Device"},
                                                                       {L"", L"\u6807\u51c6\u7cfb\u7edf\u8bbe\u5907"}}),
                   "VID:046d PID:c077 [USB]", ""},
        NamingCase{"TreeWalkStopsAfterFourNodes",
                   withGenericHidName(usbMouse(L"VID_046D&PID_C077"), {{L"", L"HID-compliant mouse"},
                                                                       {L"", L"USB Input Device"},
                                                                       {L"", L"USB Composite Device"},
                                                                       {L"", L"USB Root Hub"},
                                                                       {L"Fifth Node Name", L""}}),
                   "USB Root Hub [USB]", ""},
        NamingCase{"UpperCaseChineseGenericName",
                   [] {
                       // The generic product name must be recognized in Chinese and with HID in
                       // capitals. The first tree node is generic too, so the name comes from the
                       // second, and the manufacturer string is not used.
                       FakeDevice d = usbMouse(L"VID_093A&PID_2510", L"\u7b26\u5408 HID \u6807\u51c6\u7684\u9f20\u6807",
                                               L"PixArt");
                       d.tree = {{L"", L"USB \u8f93\u5165\u8bbe\u5907"}, {L"Contoso Gaming Mouse", L""}};
                       return d;
                   }(),
                   "Contoso Gaming Mouse [USB]", ""},
        NamingCase{"ManufacturerRequestFails",
                   failing(usbMouse(L"VID_046D&PID_C08B", L"Swift 5 Pro"), false, false, true), "Swift 5 Pro [USB]",
                   ""},
        NamingCase{"DeviceCannotBeOpened",
                   [] {
                       // The HID strings themselves are good here, but they can't be read without
                       // opening the device, so both the name from the tree and the empty
                       // manufacturer follow from the failed open.
                       FakeDevice d = failing(usbMouse(), true, false, false);
                       d.tree = {{L"Gaming Mouse S5", L""}};
                       return d;
                   }(),
                   "Gaming Mouse S5 [USB]", ""},
        NamingCase{"NameUnreadable", withInterfaceName(usbMouse(), L""), "VID:0000 PID:0000 [USB]", ""},
        NamingCase{"BluetoothLowEnergy",
                   withInterfaceName(usbMouse(L"", L"Glide 3", L"Brindle"),
                                     L"\\\\?\\HID#{00001812-0000-1000-8000-00805f9b34fb}_Dev_VID&02046d_PID&b023"
                                     L"&Col01#9&1c2d3e&0&0000#{378de44c-56ef-11d1-bc8c-00a0c91405dd}\\BTHLE"),
                   "Brindle Glide 3 [Bluetooth]", "Brindle"},
        NamingCase{"AcpiAndI2cIsI2c",
                   withInterfaceName(usbMouse(L"", L"Precision Touchpad", L""),
                                     L"\\\\?\\ACPI#MSFT0001#4&2a0b&0#I2C#{378de44c-56ef-11d1-bc8c-00a0c91405dd}"),
                   "Precision Touchpad [I2C]", ""}),
    [](const ::testing::TestParamInfo<NamingCase>& info) { return std::string(info.param.name); });

TEST_F(FakeMonitorTest, TreeNameIsLookedUpByInstanceId) {
    fakeSystem.devices = {withGenericHidName(usbMouse(L"VID_1234&PID_5678"), {{L"Named Mouse", L""}})};
    startMonitor();
    // Located for the tree name, and again for the USB link.
    ASSERT_EQ(fakeSystem.locatedIds.size(), 2u);
    // The interface names written out above separate their parts with # and carry a prefix and a
    // closing GUID. The id used for the lookup has backslashes and neither of those, so it must be
    // converted before the node can be located.
    for (const std::wstring& id : fakeSystem.locatedIds) EXPECT_EQ(id, L"HID\\VID_1234&PID_5678\\7&1a2b3c&0&0000");
    EXPECT_EQ(labels(), std::vector<std::string>({"Named Mouse [USB]"}));
}

TEST_F(FakeMonitorTest, IdsTransportAndPenaltyOfTheRecord) {
    // The touchpad is listed first and stays at index 0: its penalty of -800 affects the choice,
    // not the order of the list.
    fakeSystem.devices = {touchpad(), usbMouse()};
    startMonitor();
    const std::vector<MouseDevice> devices = monitor->devices();
    ASSERT_EQ(devices.size(), 2u);
    EXPECT_EQ(devices[0].vendorId, 0x04F3u);
    EXPECT_EQ(devices[0].productId, 0x3140u);
    EXPECT_EQ(devices[0].penalty, -800);
    EXPECT_EQ(devices[1].vendorId, 0x046Du);
    EXPECT_EQ(devices[1].productId, 0xC08Bu);
    EXPECT_EQ(devices[1].penalty, 0);
    EXPECT_EQ(devices[1].transport, "USB");
    EXPECT_EQ(devices[1].handle, reinterpret_cast<MouseDeviceHandle>(fakeDeviceHandle(1)));
}

// Reports of the chosen device reach the callback with a stamp on the engine's clock.
TEST_F(FakeMonitorTest, ChosenDeviceReportIsDeliveredOnTheSteadyClock) {
    fakeSystem.devices = {usbMouse()};
    startMonitor();
    monitor->setRunning(true);
    // Reading the clock on both sides of the send gives the range in which the stamp must fall.
    // This relies on the report having been handled by the time the send returns.
    const int64_t before = steadyClockNs();
    sendReportOf(0);
    const int64_t after = steadyClockNs();
    const std::vector<int64_t> reports = deliveredReports();
    ASSERT_EQ(reports.size(), 1u);
    // The counter and the steady clock tick together; allow for one microsecond of rounding.
    EXPECT_GE(reports[0], before - 1000);
    EXPECT_LE(reports[0], after + 1000);

    sendReportOf(0);
    const std::vector<int64_t> two = deliveredReports();
    ASSERT_EQ(two.size(), 2u);
    // Equal stamps are allowed, since two reports can fall within the same tick, but time must not
    // run backwards.
    EXPECT_GE(two[1], two[0]);
    EXPECT_EQ(fakeSystem.clockReads.load(), 0) << "with the log off the latency clock is never read";
}

// Reports are stamped when the worker runs: it must not wait behind the dashboard's drawing.
TEST_F(FakeMonitorTest, WorkerRunsAtTimeCriticalPriority) {
    fakeSystem.devices = {usbMouse()};
    startMonitor();
    // The worker's thread is not exposed, so it is found through the window, which belongs to the
    // thread that created it.
    const DWORD threadId = GetWindowThreadProcessId(window(), nullptr);
    ASSERT_NE(threadId, 0u);
    // Querying the priority needs this access right. The handle is the test's own and must be
    // closed, while the thread itself is unaffected.
    HANDLE worker = OpenThread(THREAD_QUERY_INFORMATION, FALSE, threadId);
    ASSERT_NE(worker, nullptr);
    EXPECT_EQ(GetThreadPriority(worker), THREAD_PRIORITY_TIME_CRITICAL);
    CloseHandle(worker);
}

// A report that must be dropped for one reason only. Its `code` is overwritten by the test.
struct DropCase {
    const char* name;
    FakeReport report;
};

class DroppedReport : public FakeMonitorTest, public ::testing::WithParamInterface<DropCase> {};

TEST_P(DroppedReport, NeverReachesTheCallback) {
    // Two mice are needed so that OtherDevice can name a device that is listed but not chosen,
    // which differs from a handle the monitor doesn't know.
    fakeSystem.devices = {usbMouse(), usbMouse(L"VID_1532&PID_0084", L"Talon", L"Norvik")};
    startMonitor();
    ASSERT_EQ(monitor->selectedIndex(), 0);
    monitor->setRunning(true);
    FakeReport dropped = GetParam().report;
    // Sent as a background report, so that counting it by mistake would show in both counters.
    dropped.code = RIM_INPUTSINK;
    sendReport(dropped);
    EXPECT_TRUE(deliveredReports().empty());
    EXPECT_EQ(monitor->deliveryCounts().delivered, 0) << "a dropped report is not counted";
    EXPECT_EQ(monitor->deliveryCounts().background, 0);
    sendReportOf(0);  // the path still works afterwards
    EXPECT_EQ(deliveredReports().size(), 1u);
    EXPECT_EQ(monitor->deliveryCounts().delivered, 1);
}

// Sets only what decides acceptance. The remaining fields keep their defaults: a foreground report
// with relative movement of 0, 0.
FakeReport report(HANDLE device, DWORD type, UINT bytes, bool readFails) {
    FakeReport r;
    r.device = device;
    r.type = type;
    r.bytes = bytes;
    r.readFails = readFails;
    return r;
}

// Each case has one defect and is otherwise valid, so the drop can be put down to that defect.
// ReadFails keeps the full size, for example, and ShortRead fails only by its 16 bytes, fewer than
// the header needs.
INSTANTIATE_TEST_SUITE_P(
    Reports, DroppedReport,
    ::testing::Values(DropCase{"ShortRead", report(fakeDeviceHandle(0), RIM_TYPEMOUSE, 16, false)},
                      DropCase{"ReadFails", report(fakeDeviceHandle(0), RIM_TYPEMOUSE, sizeof(RAWINPUT), true)},
                      DropCase{"NotMouseData", report(fakeDeviceHandle(0), RIM_TYPEKEYBOARD, sizeof(RAWINPUT), false)},
                      DropCase{"UnknownHandle",
                               report(reinterpret_cast<HANDLE>(0x7777), RIM_TYPEMOUSE, sizeof(RAWINPUT), false)},
                      DropCase{"OtherDevice", report(fakeDeviceHandle(1), RIM_TYPEMOUSE, sizeof(RAWINPUT), false)}),
    [](const ::testing::TestParamInfo<DropCase>& info) { return std::string(info.param.name); });

// The low byte of the WM_INPUT wParam says whether the report arrived in the background.
TEST_F(FakeMonitorTest, DeliveredAndBackgroundReportsAreCounted) {
    fakeSystem.devices = {usbMouse()};
    startMonitor();
    auto sendWith = [this](WPARAM code) {
        FakeReport r;
        r.device = fakeDeviceHandle(0);
        r.code = code;
        sendReport(r);
    };
    sendWith(RIM_INPUTSINK);  // delivery off: neither delivered nor counted
    EXPECT_EQ(monitor->deliveryCounts().delivered, 0);
    EXPECT_EQ(monitor->deliveryCounts().background, 0);

    monitor->setRunning(true);
    // Positions 2, 3 and 5 are background reports, which gives 3 of 6. Comparing the whole wParam
    // would miss the fifth: 0x101 is not RIM_INPUTSINK, but its low byte is.
    const WPARAM codes[] = {RIM_INPUT,
                            RIM_INPUTSINK,
                            RIM_INPUTSINK,
                            RIM_INPUT,
                            0x100 | RIM_INPUTSINK,  // only the low byte is the code
                            0x100 | RIM_INPUT};
    for (const WPARAM code : codes) sendWith(code);
    // Background reports are delivered like the others, so the background count is a part of the
    // delivered count and not an addition to it.
    EXPECT_EQ(deliveredReports().size(), 6u);
    const DeliveryCounts counts = monitor->deliveryCounts();
    EXPECT_EQ(counts.delivered, 6);
    EXPECT_EQ(counts.background, 3);
}

// The raw fields of one report and what must come out of them. An empty `motion` means that the
// movement is not known, which differs from a known movement of 0, 0.
struct MotionCase {
    const char* name;
    USHORT flags;
    LONG dx;
    LONG dy;
    UINT bytes;
    WPARAM code;
    ReportMotion motion;  // what the callback gets
    bool background;
};

class ReportDetails : public FakeMonitorTest, public ::testing::WithParamInterface<MotionCase> {};

// The relative motion and the foreground/background code ride beside the time point.
TEST_P(ReportDetails, ReachTheCallbackBesideTheTimePoint) {
    const MotionCase& c = GetParam();
    fakeSystem.devices = {usbMouse()};
    startMonitor();
    monitor->setRunning(true);
    FakeReport r = report(fakeDeviceHandle(0), RIM_TYPEMOUSE, c.bytes, false);
    r.flags = c.flags;
    r.dx = c.dx;
    r.dy = c.dy;
    r.code = c.code;
    sendReport(r);
    const std::vector<Delivery> got = deliveries();
    // Exactly one delivery is expected even where the motion is unknown: the time point is still
    // of use, so such a report is not dropped.
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].motion.known, c.motion.known);
    EXPECT_EQ(got[0].motion.dx, c.motion.dx);
    EXPECT_EQ(got[0].motion.dy, c.motion.dy);
    EXPECT_EQ(got[0].background, c.background);
}

constexpr UINT kFull = sizeof(RAWINPUT);
// Written as a subtraction because 2147483648 does not fit into a 32-bit LONG, so the minimum
// cannot be formed by negating that literal.
constexpr LONG kLongMin = -2147483647 - 1;

// Absolute positions are not movement, so they give an unknown motion. The absolute bit alone
// decides this: MOUSE_ATTRIBUTES_CHANGED makes the flags nonzero, yet the motion stays known.
// HeaderOnly carries 5, 5 in the fake, but the read ends before the mouse data, so those values
// must not be used.
INSTANTIATE_TEST_SUITE_P(
    Reports, ReportDetails,
    ::testing::Values(
        MotionCase{"Relative", MOUSE_MOVE_RELATIVE, 3, -2, kFull, RIM_INPUT, {3, -2, true}, false},
        MotionCase{"NoMotion", MOUSE_MOVE_RELATIVE, 0, 0, kFull, RIM_INPUT, {0, 0, true}, false},
        MotionCase{"Extremes",
                   MOUSE_MOVE_RELATIVE,
                   kLongMin,
                   2147483647,
                   kFull,
                   RIM_INPUT,
                   {kLongMin, 2147483647, true},
                   false},
        MotionCase{"Background", MOUSE_MOVE_RELATIVE, -7, 11, kFull, RIM_INPUTSINK, {-7, 11, true}, true},
        MotionCase{"Absolute", MOUSE_MOVE_ABSOLUTE, 32768, 16384, kFull, RIM_INPUT, {}, false},
        MotionCase{"AbsoluteVirtualDesktop",
                   MOUSE_MOVE_ABSOLUTE | MOUSE_VIRTUAL_DESKTOP,
                   100,
                   100,
                   kFull,
                   RIM_INPUTSINK,
                   {},
                   true},
        MotionCase{
            "RelativeWithAttributesChanged", MOUSE_ATTRIBUTES_CHANGED, 1, 1, kFull, RIM_INPUT, {1, 1, true}, false},
        MotionCase{"HeaderOnly", MOUSE_MOVE_RELATIVE, 5, 5, sizeof(RAWINPUTHEADER), RIM_INPUT, {}, false}),
    [](const ::testing::TestParamInfo<MotionCase>& info) { return std::string(info.param.name); });

// This is the lower limit of an accepted read: the header alone names the device and the type,
// which is enough to count the report. The 16-byte read above falls short of it.
TEST_F(FakeMonitorTest, HeaderOnlyReportIsAccepted) {
    fakeSystem.devices = {usbMouse()};
    startMonitor();
    monitor->setRunning(true);
    sendReport(report(fakeDeviceHandle(0), RIM_TYPEMOUSE, sizeof(RAWINPUTHEADER), false));
    EXPECT_EQ(deliveredReports().size(), 1u);
}

TEST_F(FakeMonitorTest, DeliveryOffDeliversNothing) {
    fakeSystem.devices = {usbMouse()};
    startMonitor();
    // One report is sent before delivery was ever on and another after it was turned off again.
    // The final count of 1 also shows that neither was held back and delivered later.
    sendReportOf(0);
    monitor->setRunning(true);
    monitor->setRunning(false);
    sendReportOf(0);
    EXPECT_TRUE(deliveredReports().empty());
    monitor->setRunning(true);
    sendReportOf(0);
    EXPECT_EQ(deliveredReports().size(), 1u);
}

TEST_F(FakeMonitorTest, SelectDeviceChangesWhoseReportsCount) {
    fakeSystem.devices = {usbMouse(), usbMouse(L"VID_1532&PID_0084", L"Talon", L"Norvik")};
    startMonitor();
    monitor->setRunning(true);
    monitor->selectDevice(1);
    EXPECT_EQ(monitor->selectedIndex(), 1);
    sendReportOf(0);
    EXPECT_TRUE(deliveredReports().empty());
    sendReportOf(1);
    // The recorded deliveries add up over the whole test. The checks below expect the same 1
    // again, which means nothing new arrived.
    EXPECT_EQ(deliveredReports().size(), 1u);

    // The value 2 is the first index past the end of a two-device list. An invalid index does not
    // keep the earlier choice but clears it.
    for (int32_t invalid : {-1, 2, -7, 100}) {
        monitor->selectDevice(invalid);
        EXPECT_EQ(monitor->selectedIndex(), -1) << invalid;
        sendReportOf(0);
        sendReportOf(1);
        EXPECT_EQ(deliveredReports().size(), 1u) << "no device chosen: every report is dropped";
    }
}

TEST_F(FakeMonitorTest, DeviceNoticeRebuildsTheListAndChoosesAgain) {
    fakeSystem.devices = {usbMouse(), usbMouse(L"VID_1532&PID_0084", L"Talon", L"Norvik")};
    startMonitor();
    monitor->setRunning(true);
    monitor->selectDevice(1);

    // A removal of some other device still re-runs the automatic choice: the manual choice is lost.
    fakeSystem.devices.push_back(touchpad());
    // Both mice are still present after the arrival, yet the selection goes from 1 back to 0.
    // Afterwards the report of device 0 counts and that of the new touchpad does not.
    sendDeviceChange(GIDC_ARRIVAL);
    EXPECT_EQ(monitor->devices().size(), 3u);
    EXPECT_EQ(monitor->selectedIndex(), 0);
    sendReportOf(0);
    sendReportOf(2);
    EXPECT_EQ(deliveredReports().size(), 1u);

    // Moves the choice away from 0 once more, otherwise the reset after the removal could not be
    // seen.
    monitor->selectDevice(1);
    fakeSystem.devices.pop_back();
    sendDeviceChange(GIDC_REMOVAL);
    EXPECT_EQ(monitor->devices().size(), 2u);
    EXPECT_EQ(monitor->selectedIndex(), 0);
    sendReportOf(2);  // a handle the new table does not hold
    EXPECT_EQ(deliveredReports().size(), 1u);

    // With the last device gone the handle table must be emptied too: the old handle of device 0
    // still sends a report, and the total stays at 1.
    fakeSystem.devices.clear();
    sendDeviceChange(GIDC_REMOVAL);
    EXPECT_TRUE(monitor->devices().empty());
    EXPECT_EQ(monitor->selectedIndex(), -1);
    sendReportOf(0);
    EXPECT_EQ(deliveredReports().size(), 1u);
}

struct SlowCallCase {
    const char* name;
    FakeSystem::SlowCall call;
};

class SlowDeviceQuestion : public FakeMonitorTest, public ::testing::WithParamInterface<SlowCallCase> {};

// Returns fractional milliseconds, because the answers being timed can take far less than one.
double millisecondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

// The main thread asks for the error record and the device list every frame: a hub or a device
// that takes seconds to answer while an arrival is described holds up the worker, never a frame.
TEST_P(SlowDeviceQuestion, MainThreadIsAnsweredWhileTheWorkerWaits) {
    constexpr DWORD kSlowCallMs = 2000;
    // A liveness check with a wide margin, not a benchmark: an answer that waits for the
    // worker takes the whole 2 s.
    constexpr double kPromptMs = 100.0;
    // The first list is built at normal speed. The delay is set up only afterwards, so it strikes
    // during the arrival and not during the start.
    fakeSystem.devices = {usbMouse(L"VID_1532&PID_0084", L"Talon", L"Norvik")};
    startMonitor();
    ASSERT_EQ(labels(), std::vector<std::string>({"Norvik Talon [USB]"}));

    // A manual-reset event stays signalled once set, so the wait below succeeds even if the slow
    // call begins before the test gets there.
    HANDLE started = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    ASSERT_NE(started, nullptr);
    // The device and the delay must be in place before the notice goes out, since the worker reads
    // them while handling it.
    fakeSystem.devices.push_back(mouseOnHub(2, 1));
    fakeSystem.slowCall = GetParam().call;
    fakeSystem.slowCallMs = kSlowCallMs;
    fakeSystem.slowCallStarted = started;
    const HWND hwnd = window();
    ASSERT_NE(hwnd, nullptr);
    // SendMessageW returns only after the worker has handled the notice, so it needs a thread of
    // its own; sent from here, it would block the very thread whose answers are measured. The
    // future is kept because discarding it would wait for the task at once.
    std::future<void> arrival =
        std::async(std::launch::async, [hwnd] { SendMessageW(hwnd, WM_INPUT_DEVICE_CHANGE, GIDC_ARRIVAL, 0); });
    // Timing may begin only when the worker is inside the slow call, otherwise quick answers would
    // prove nothing.
    ASSERT_EQ(WaitForSingleObject(started, 10000), WAIT_OBJECT_0) << "the slow call was never made";

    std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
    const MonitorError error = monitor->lastError();
    const double errorMs = millisecondsSince(start);
    start = std::chrono::steady_clock::now();
    const std::vector<MouseDevice> during = monitor->devices();
    const double devicesMs = millisecondsSince(start);
    start = std::chrono::steady_clock::now();
    // Changing the selection is timed as well as reading, since it also must not wait for the
    // worker. Index 0 is valid in the list that still stands.
    monitor->selectDevice(0);
    const double selectMs = millisecondsSince(start);
    // A wait of zero only polls. This has to be taken before arrival.get(), and it shows that all
    // three answers came while the notice was still being handled.
    const bool workerStillWaiting = arrival.wait_for(std::chrono::seconds(0)) == std::future_status::timeout;
    // Waits until the new list is complete. The event can be closed only after this, because the
    // fake signals it during the slow call.
    arrival.get();
    CloseHandle(started);
    std::printf("answered during a slow %s call: lastError %.3f ms, devices %.3f ms, selectDevice %.3f ms\n",
                GetParam().name, errorMs, devicesMs, selectMs);

    EXPECT_LT(errorMs, kPromptMs);
    EXPECT_LT(devicesMs, kPromptMs);
    EXPECT_LT(selectMs, kPromptMs);
    EXPECT_TRUE(workerStillWaiting) << "the answers came while the worker waited";
    EXPECT_EQ(error.kind, 0);
    EXPECT_EQ(during.size(), 1u) << "the previous list stands until the new one is complete";

    // Then the whole new list, with the hub's answer, the automatic choice and the handle table.
    EXPECT_EQ(labels(), std::vector<std::string>({"Norvik Talon [USB]", "Brindle Swift 5 [USB]"}));
    const std::vector<MouseDevice> after = monitor->devices();
    ASSERT_EQ(after.size(), 2u);
    // The link matches mouseOnHub(2, 1), so a slow answer is waited for and used, not given up.
    EXPECT_EQ(after[1].link.speed, UsbSpeed::High);
    EXPECT_EQ(after[1].link.bInterval, 1u);
    EXPECT_EQ(monitor->selectedIndex(), 0);
    monitor->setRunning(true);
    monitor->selectDevice(1);
    // Device 0 was the only one before the arrival and is now dropped, while device 1 is
    // delivered: the reports are matched against the new handle table.
    sendReportOf(0);
    sendReportOf(1);
    EXPECT_EQ(deliveredReports().size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Calls, SlowDeviceQuestion,
                         ::testing::Values(SlowCallCase{"Hub", FakeSystem::SlowCall::Hub},
                                           SlowCallCase{"HidProduct", FakeSystem::SlowCall::HidProduct}),
                         [](const ::testing::TestParamInfo<SlowCallCase>& info) {
                             return std::string(info.param.name);
                         });

TEST_F(FakeMonitorTest, ListIsAskedAgainWhenADeviceArrivesBetweenTheCalls) {
    fakeSystem.devices = {touchpad(), usbMouse()};
    // Two list calls fail and the next succeeds. The start must get over this alone, as no device
    // notice follows that would trigger another attempt.
    fakeSystem.listFailures = 2;
    startMonitor();
    EXPECT_EQ(monitor->devices().size(), 2u);
    EXPECT_EQ(monitor->selectedIndex(), 1);
    monitor->setRunning(true);
    sendReportOf(1);
    EXPECT_EQ(deliveredReports().size(), 1u);
}

TEST_F(FakeMonitorTest, ListThatKeepsFailingKeepsThePreviousList) {
    fakeSystem.devices = {usbMouse()};
    startMonitor();
    monitor->setRunning(true);
    // Far more failures than the upper bound checked below, so no attempt during this rebuild can
    // succeed.
    fakeSystem.listFailures = 1000;
    // The added device makes the outcomes differ: a new list would hold two entries, the kept one
    // holds one.
    fakeSystem.devices.push_back(touchpad());
    const int callsBefore = fakeSystem.listCalls.load();
    sendDeviceChange(GIDC_ARRIVAL);
    // Counted from after the start, so only the calls of this notice matter. Together the two
    // bounds allow 3 to 19 of them.
    EXPECT_GT(fakeSystem.listCalls.load() - callsBefore, 2) << "the list is asked for more than once";
    EXPECT_LT(fakeSystem.listCalls.load() - callsBefore, 20) << "but not forever";
    ASSERT_EQ(monitor->devices().size(), 1u);
    EXPECT_EQ(monitor->selectedIndex(), 0);
    sendReportOf(0);
    EXPECT_EQ(deliveredReports().size(), 1u) << "reports of the listed device still count";
}

TEST_F(FakeMonitorTest, SecondStartWhileRunningDoesNothing) {
    fakeSystem.devices = {usbMouse()};
    startMonitor();
    const HWND first = window();
    const int calls = fakeSystem.listCalls.load();
    // A second worker would show as a different window or as further list calls, so both are
    // compared with their values from before.
    monitor->start();
    EXPECT_EQ(window(), first);
    EXPECT_EQ(fakeSystem.listCalls.load(), calls);
}

TEST_F(FakeMonitorTest, StopEmptiesTheListAndIsSafeToRepeat) {
    fakeSystem.devices = {usbMouse()};
    startMonitor();
    ASSERT_EQ(monitor->devices().size(), 1u);
    monitor->stop();
    EXPECT_TRUE(monitor->devices().empty());
    EXPECT_EQ(monitor->selectedIndex(), -1);
    EXPECT_EQ(window(), nullptr);
    // There is nothing to check after this call: the test passes if it returns.
    monitor->stop();
}

TEST_F(FakeMonitorTest, FailedRegistrationIsRecordedAndTheWorkerStillStops) {
    fakeSystem.devices = {usbMouse()};
    fakeSystem.registrationFails = true;
    // The failure happens on the worker, so the start itself returns normally and the outcome has
    // to be read from the error record.
    startMonitor();
    const MonitorError error = monitor->lastError();
    EXPECT_EQ(error.kind, 4);
    EXPECT_EQ(error.code, static_cast<uint32_t>(ERROR_ACCESS_DENIED));
    // rfind with position 0 can match only at the beginning, so this tests for a prefix.
    // ERROR_ACCESS_DENIED is 5, printed as eight hex digits. The text in the brackets comes from
    // the system and depends on its language, so only its frame is checked.
    EXPECT_EQ(error.message.rfind("RegisterRawInputDevices failed: 0x00000005 (", 0), 0u) << error.message;
    EXPECT_EQ(error.message.back(), ')');
    EXPECT_EQ(error.message.find_first_of("\r\n"), std::string::npos) << "line break trimmed: " << error.message;
    EXPECT_TRUE(monitor->devices().empty());
    EXPECT_EQ(monitor->selectedIndex(), -1);
    EXPECT_NE(window(), nullptr) << "the window and its loop stay until stop";
    monitor->stop();
    EXPECT_EQ(window(), nullptr);
    EXPECT_EQ(monitor->lastError().kind, 4) << "the record is never cleared";
}

// Unlike the failed registration, this leaves no window to which a closing message could go, so
// the stop at the end must finish without one. ERROR_NOT_ENOUGH_MEMORY is 8, hence 0x00000008 in
// the text.
TEST_F(FakeMonitorTest, FailedWindowIsRecorded) {
    fakeSystem.windowFails = true;
    startMonitor();
    const MonitorError error = monitor->lastError();
    EXPECT_EQ(error.kind, 4);
    EXPECT_EQ(error.code, static_cast<uint32_t>(ERROR_NOT_ENOUGH_MEMORY));
    EXPECT_EQ(error.message.rfind("CreateWindowEx (隐藏消息窗口) failed: 0x00000008 (", 0), 0u) << error.message;
    EXPECT_TRUE(monitor->devices().empty());
    EXPECT_EQ(monitor->selectedIndex(), -1);
    monitor->stop();
}

TEST_F(FakeMonitorTest, StopBeforeStartDoesNothing) {
    // Built directly rather than through startMonitor, because here the monitor must exist without
    // ever having been started.
    monitor.reset(new RawInputMonitor(fakeApi()));
    monitor->stop();
    monitor->stop();
    EXPECT_EQ(monitor->selectedIndex(), -1);
    EXPECT_TRUE(monitor->devices().empty());
}

// A start that timed out before the worker had its window: stop must still end the worker.
TEST_F(FakeMonitorTest, StopAfterATimedOutStartEndsTheWorker) {
    fakeSystem.devices = {usbMouse()};
    HANDLE gate = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    // Must be set before the start, so that the worker is held at window creation until the event
    // is signalled.
    fakeSystem.windowGate = gate;
    startMonitor(50);  // returns at the wait's end: the worker still waits for its window
    EXPECT_EQ(window(), nullptr);

    // The gate opens from another thread, because this one is busy waiting for stop. The worker
    // then gets its window only after stop has already begun.
    std::thread opener([gate] {
        Sleep(200);  // let stop find no window first
        SetEvent(gate);
    });
    // Run as a task so that a hang becomes a failed check after 30 seconds and does not block the
    // test program.
    std::future<void> stopped = std::async(std::launch::async, [this] { monitor->stop(); });
    const bool ended = stopped.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
    // A std::thread that is still joinable when destroyed ends the process, so it is joined before
    // the checks.
    opener.join();
    EXPECT_TRUE(ended) << "stop hangs";
    if (!ended) {
        // Let the worker go so the process can end and report the failure.
        PostMessageW(window(), WM_CLOSE, 0, 0);
        // The task uses the monitor and the fixture, so it must be over before the test leaves
        // this scope.
        stopped.wait();
    }
    EXPECT_EQ(window(), nullptr);
    EXPECT_TRUE(monitor->devices().empty());
    // The fake must not keep a handle that is about to be closed, or a later window creation would
    // wait on it.
    fakeSystem.windowGate = nullptr;
    CloseHandle(gate);
}

TEST_F(FakeMonitorTest, StartAgainAfterStop) {
    fakeSystem.devices = {usbMouse()};
    startMonitor();
    monitor->stop();
    // The same object is started again. The list and the choice that stop emptied must come back,
    // and the delivered report shows that the new worker also receives input.
    monitor->start();
    EXPECT_EQ(monitor->devices().size(), 1u);
    EXPECT_EQ(monitor->selectedIndex(), 0);
    monitor->setRunning(true);
    sendReportOf(0);
    EXPECT_EQ(deliveredReports().size(), 1u);
}
