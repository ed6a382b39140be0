// The monitor over the real system calls (run under Wine): Wine's mouse is listed and chosen;
// stop is harmless before start and twice; a failing registration is recorded.
#include <gtest/gtest.h>

#include <windows.h>

#include "input/raw_input_api.h"
#include "input/raw_input_monitor.h"

// Runs RawInputMonitor against the real system calls and reads the outcome through lastError(),
// devices() and selectedIndex(). start() fills the list and picks a device; stop() empties the
// list and sets the index back to -1, and it may be called at any point. The last test swaps one
// entry of the call table so that start() fails at registration while the other calls stay real.
TEST(RealMonitor, ListsAndChoosesTheSystemMouse) {
    RawInputMonitor monitor;
    monitor.start();
    EXPECT_EQ(monitor.lastError().kind, 0) << monitor.lastError().message;
    const std::vector<MouseDevice> devices = monitor.devices();
    ASSERT_FALSE(devices.empty());
    const int32_t chosen = monitor.selectedIndex();
    // These two checks are ASSERTs because the index is used as a subscript below; -1 or a value
    // past the end would read outside the vector.
    ASSERT_GE(chosen, 0);
    ASSERT_LT(chosen, static_cast<int32_t>(devices.size()));
    // Wine's virtual HID mouse: \\?\HID#VID_845E&PID_0001#...
    EXPECT_EQ(devices[chosen].vendorId, 0x845Eu);
    EXPECT_EQ(devices[chosen].productId, 0x0001u);
    EXPECT_EQ(devices[chosen].transport, "USB");
    EXPECT_EQ(devices[chosen].penalty, 0);
    EXPECT_TRUE(devices[chosen].openable);
    EXPECT_NE(devices[chosen].handle, 0u);
    const std::string label = displayLabel(devices[chosen]);
    EXPECT_EQ(label.substr(label.size() - 6), " [USB]") << label;
    for (const MouseDevice& device : devices) std::printf("listed: %s\n", displayLabel(device).c_str());

    EXPECT_NE(FindWindowW(L"CRVL_HID_MessageWindow", L"CRVL HID"), nullptr);
    monitor.stop();
    EXPECT_TRUE(monitor.devices().empty());
    EXPECT_EQ(monitor.selectedIndex(), -1);
    // The lookup finds nothing right after stop() returns, so the window must be gone by then, not
    // some time later.
    EXPECT_EQ(FindWindowW(L"CRVL_HID_MessageWindow", L"CRVL HID"), nullptr);
    monitor.stop();
}

TEST(RealMonitor, StopBeforeStartAndTwice) {
    RawInputMonitor monitor;
    monitor.stop();
    monitor.stop();
    EXPECT_TRUE(monitor.devices().empty());
    EXPECT_EQ(monitor.selectedIndex(), -1);
    EXPECT_EQ(monitor.lastError().kind, 0);
}

namespace {

BOOL WINAPI refuseRegistration(PCRAWINPUTDEVICE, UINT, UINT) {
    // The error code has to be set before FALSE is returned, since the monitor reports it as
    // error.code.
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
}

}  // namespace

TEST(RealMonitor, FailedRegistrationShowsKindFourWithSystemText) {
    RawInputApi api = systemRawInputApi();
    api.registerRawInputDevices = refuseRegistration;
    RawInputMonitor monitor(api);
    monitor.start();
    const MonitorError error = monitor.lastError();
    EXPECT_EQ(error.kind, 4);
    EXPECT_EQ(error.code, static_cast<uint32_t>(ERROR_INVALID_PARAMETER));
    EXPECT_EQ(error.message.rfind("RegisterRawInputDevices failed: 0x00000057 (", 0), 0u) << error.message;
    // The system's wording depends on its language, so only its presence is checked: the message
    // must be longer than the one with empty parentheses.
    EXPECT_GT(error.message.size(), std::string("RegisterRawInputDevices failed: 0x00000057 ()").size())
        << "the system's text is inside the parentheses: " << error.message;
    EXPECT_EQ(error.message.find_first_of("\r\n"), std::string::npos) << error.message;
    EXPECT_EQ(error.message.back(), ')');
    EXPECT_TRUE(monitor.devices().empty());
    EXPECT_EQ(monitor.selectedIndex(), -1);
    monitor.stop();
    monitor.stop();
}
