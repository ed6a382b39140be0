// Mouse interaction through real Dear ImGui frames: buttons, selectors and the maker's link.
#include <gtest/gtest.h>

#include <imgui_internal.h>

#include "tests/ui/gui_harness.h"
#include "ui/dashboard_header.h"
#include "ui/dashboard_layout.h"
#include "ui/dashboard_state.h"
#include "ui/palette.h"
#include "ui/target_rate.h"

namespace {

// Given to both the harness and the layout functions; if the two differed, the computed click
// positions would miss their widgets.
const ImVec2 Display(1280.0f, 800.0f);

// Helpers that turn layout results into click positions and look into ImGui's drop-down window.
// Each test builds its own harness, so no dashboard state carries over.
class DashboardInteraction : public ::testing::Test {
protected:
    static ImVec2 centreOf(ImVec2 pos, ImVec2 size) { return ImVec2(pos.x + size.x / 2.0f, pos.y + size.y / 2.0f); }

    // Centre of row i of the open drop-down list (rows of one line at 16 px, 10 px apart).
    static ImVec2 comboRow(int i) {
        // ImGui's internal name for the popup of a combo that is not nested in another popup. The
        // device and target selectors share it, so only the one open at the time is found.
        ImGuiWindow* popup = ImGui::FindWindowByName("##Combo_00");
        EXPECT_NE(popup, nullptr);
        // EXPECT_NE does not stop the test, so a point outside the window is returned, where a
        // click hits nothing.
        if (popup == nullptr) return ImVec2(-1, -1);
        const float line = 16.0f;
        const float spacing = ImGui::GetStyle().ItemSpacing.y;
        // CursorStartPos is where the first row begins. With 10 px spacing, row 2 starts 2 x 26 =
        // 52 px below it and its centre is at 60.
        return ImVec2(popup->DC.CursorStartPos.x + 30.0f,
                      popup->DC.CursorStartPos.y + static_cast<float>(i) * (line + spacing) + line / 2.0f);
    }

    static bool comboOpen() {
        ImGuiWindow* popup = ImGui::FindWindowByName("##Combo_00");
        // ImGui keeps the window object after the list closes, so finding it is not enough; Active
        // tells whether the last frame submitted it.
        return popup != nullptr && popup->Active;
    }

    static DashboardView viewWithDevices(RunState state) {
        DashboardView view;
        view.runState = state;
        for (int i = 0; i < 3; ++i) {
            MouseDevice device;
            device.product = "Mouse " + std::to_string(i);
            device.transport = "USB";
            device.vendorId = 0x1000u + static_cast<uint32_t>(i);
            // Only device 1 cannot be opened, which gives the tests one such entry between two
            // ordinary ones.
            device.openable = i != 1;
            view.devices.push_back(device);
        }
        view.selectedDevice = 0;
        return view;
    }
};

TEST_F(DashboardInteraction, ButtonsSetExactlyTheirRequestWhenEnabled) {
    struct Case {
        RunState state;
        int button;  // 0 start/continue, 1 pause, 2 reset
        bool start, pause, reset;
    };
    // Every state with every button: start works unless running, pause only while running, reset
    // in both states but Idle.
    const Case cases[] = {
        {Idle, 0, true, false, false},     {Idle, 1, false, false, false},   {Idle, 2, false, false, false},
        {Running, 0, false, false, false}, {Running, 1, false, true, false}, {Running, 2, false, false, true},
        {Paused, 0, true, false, false},   {Paused, 1, false, false, false}, {Paused, 2, false, false, true},
    };
    for (const Case& c : cases) {
        // A new harness for each case, so neither mouse state nor dashboard state leaks from the
        // case before.
        GuiHarness gui(Display);
        DashboardView view = viewWithDevices(c.state);
        // ImGui finds the hovered window among those of the previous frame, so the window must
        // exist before the mouse arrives.
        gui.frame(view);
        const BottomBarLayout bar = layoutBottomBar(ImVec2(0, 0), Display, kTargetSelectorWidth, 1.0f);
        const DashboardActions a = gui.click(view, centreOf(bar.buttons[c.button], bar.buttonSize));
        const std::string what = "state " + std::to_string(c.state) + " button " + std::to_string(c.button);
        EXPECT_EQ(a.startRequested, c.start) << what;
        EXPECT_EQ(a.pauseRequested, c.pause) << what;
        EXPECT_EQ(a.resetRequested, c.reset) << what;
        EXPECT_EQ(a.chosenDevice, -1) << what;
        EXPECT_TRUE(a.openUrl.empty()) << what;
    }
}

TEST_F(DashboardInteraction, ClickBesideTheButtonsRequestsNothing) {
    GuiHarness gui(Display);
    // Paused leaves the first button enabled, so a click that landed on it would show up as a
    // request.
    DashboardView view = viewWithDevices(Paused);
    gui.frame(view);
    const BottomBarLayout bar = layoutBottomBar(ImVec2(0, 0), Display, kTargetSelectorWidth, 1.0f);
    // In the 12 px gap between the first and the second button.
    const DashboardActions a = gui.click(view, ImVec2(bar.buttons[0].x + 136.0f, bar.buttons[0].y + 18.0f));
    EXPECT_FALSE(a.startRequested || a.pauseRequested || a.resetRequested);
}

TEST_F(DashboardInteraction, PickingADeviceSetsChosenDevice) {
    GuiHarness gui(Display);
    // comboRow counts on 16 px lines and the label search needs real glyphs, so the fonts must be
    // there.
    ASSERT_TRUE(gui.fontsLoaded()) << "test font missing";
    DashboardView view = viewWithDevices(Running);
    gui.frame(view);
    // The three zeros are measured text widths; only the selector's position is used from this
    // layout.
    const HeaderLayout header = layoutHeader(ImVec2(0, 0), Display, 0, 0, 0, kDeviceSelectorWidth, 1.0f);
    // Half of the selector's 300 x 32 px, so the click lands on its centre.
    DashboardActions a = gui.click(view, ImVec2(header.deviceSelector.x + 150.0f, header.deviceSelector.y + 16.0f));
    // Opening the list is not yet a pick.
    EXPECT_EQ(a.chosenDevice, -1);
    gui.frame(view);  // a popup is measured hidden in its first frame
    ASSERT_TRUE(comboOpen());

    // The list shows every device, the one that cannot be opened with its note.
    const auto glyphs = drawnGlyphs();
    // Device 0 is not counted because it is selected, and its label may stand in the closed
    // selector as well.
    EXPECT_EQ(findDrawnText(glyphs, deviceEntryLabel(view.devices[1])).size(), 1u);
    EXPECT_EQ(findDrawnText(glyphs, deviceEntryLabel(view.devices[2])).size(), 1u);

    a = gui.click(view, comboRow(2));
    EXPECT_EQ(a.chosenDevice, 2);
    EXPECT_FALSE(a.startRequested || a.pauseRequested || a.resetRequested);
    // The dashboard only reports the pick, once; the frame loop changes the selection.
    EXPECT_EQ(gui.frame(view).chosenDevice, -1);
    // comboOpen looks at the last frame, so the extra frame above is also what lets the closed
    // popup become inactive.
    EXPECT_FALSE(comboOpen());
}

TEST_F(DashboardInteraction, AnUnopenableDeviceCanStillBePicked) {
    GuiHarness gui(Display);
    ASSERT_TRUE(gui.fontsLoaded()) << "test font missing";
    DashboardView view = viewWithDevices(Idle);
    // With nothing selected, the reported index can only come from the click.
    view.selectedDevice = -1;
    gui.frame(view);
    const HeaderLayout header = layoutHeader(ImVec2(0, 0), Display, 0, 0, 0, kDeviceSelectorWidth, 1.0f);
    gui.click(view, ImVec2(header.deviceSelector.x + 150.0f, header.deviceSelector.y + 16.0f));
    gui.frame(view);
    ASSERT_TRUE(comboOpen());
    // Row 1 is the device with openable false; the selector reports it all the same.
    EXPECT_EQ(gui.click(view, comboRow(1)).chosenDevice, 1);
}

TEST_F(DashboardInteraction, AnEmptyDeviceListShowsTheDisabledLine) {
    GuiHarness gui(Display);
    ASSERT_TRUE(gui.fontsLoaded()) << "test font missing";
    // A default view holds no devices.
    DashboardView view;
    gui.frame(view);
    const HeaderLayout header = layoutHeader(ImVec2(0, 0), Display, 0, 0, 0, kDeviceSelectorWidth, 1.0f);
    DashboardActions a = gui.click(view, ImVec2(header.deviceSelector.x + 150.0f, header.deviceSelector.y + 16.0f));
    gui.frame(view);
    ASSERT_TRUE(comboOpen());
    const auto texts = findDrawnText(drawnGlyphs(), "未检测到鼠标设备");
    ASSERT_EQ(texts.size(), 2u);  // the preview and the one line of the list
    // GetColorU32 applies the style's alpha and packs the colour as text drawing does, so the
    // values compare exactly.
    const ImU32 disabled = ImGui::GetColorU32(ImGui::GetStyle().Colors[ImGuiCol_TextDisabled]);
    int disabledLines = 0;
    for (const DrawnText& t : texts) disabledLines += t.colour == disabled ? 1 : 0;
    // One of the two is drawn as disabled and the other is not, which tells the list's line from
    // the preview.
    EXPECT_EQ(disabledLines, 1);
    // Row 0 is that disabled line, and clicking it must not report a device.
    a = gui.click(view, comboRow(0));
    EXPECT_EQ(a.chosenDevice, -1);
}

TEST_F(DashboardInteraction, PickingATargetSticks) {
    GuiHarness gui(Display);
    ASSERT_TRUE(gui.fontsLoaded()) << "test font missing";
    DashboardView view = viewWithDevices(Running);
    view.stats.baseRateHz = 1000.0f;
    gui.frame(view);
    // Nothing is picked yet, so the index follows from the 1000 Hz base rate.
    EXPECT_EQ(gui.state().targetIndex, 3);
    EXPECT_FALSE(gui.state().targetChosen);

    const BottomBarLayout bar = layoutBottomBar(ImVec2(0, 0), Display, kTargetSelectorWidth, 1.0f);
    // The centre of the 150 x 32 px selector.
    gui.click(view, ImVec2(bar.targetSelector.x + 75.0f, bar.targetSelector.y + 16.0f));
    gui.frame(view);
    ASSERT_TRUE(comboOpen());
    EXPECT_EQ(findDrawnText(drawnGlyphs(), "8000 Hz").size(), 1u);
    // Unlike a device, a target is not returned as a request: the dashboard writes it into its own
    // state, where the checks below read it.
    const DashboardActions a = gui.click(view, comboRow(5));
    EXPECT_FALSE(a.startRequested || a.pauseRequested || a.resetRequested);
    EXPECT_EQ(a.chosenDevice, -1);
    EXPECT_TRUE(gui.state().targetChosen);
    EXPECT_EQ(gui.state().targetIndex, 5);

    // Later frames keep 4000 Hz whatever the measured base rate.
    view.stats.baseRateHz = 125.0f;
    // The base rate has dropped from 1000 to 125 Hz, and the picked index must hold against it.
    gui.frame(view);
    gui.frame(view);
    EXPECT_EQ(gui.state().targetIndex, 5);
    bool preview = false;  // the selector's preview is the one at 16 px
    for (const DrawnText& t : findDrawnText(drawnGlyphs(), "目标 4000 Hz")) preview |= t.sizePx == 16.0f;
    EXPECT_TRUE(preview);
}

TEST_F(DashboardInteraction, TargetFollowsTheBaseRateUntilPicked) {
    // Only the state is read here, so no fonts are needed.
    GuiHarness gui(Display, false);
    DashboardView view;
    const struct {
        float baseRateHz;
        int32_t index;
    } steps[] = {{750.0f, 2}, {0.0f, 2}, {1900.0f, 4}, {90.0f, 0}, {0.0f, 0}};
    // One harness runs through all steps because a rate of 0 keeps the index of the step before: 2
    // after 750 Hz, 0 after 90 Hz.
    for (const auto& s : steps) {
        view.stats.baseRateHz = s.baseRateHz;
        gui.frame(view);
        EXPECT_EQ(gui.state().targetIndex, s.index) << s.baseRateHz;
    }
}

TEST_F(DashboardInteraction, TheLinkReturnsTheAddressForOneFrame) {
    GuiHarness gui(Display);
    DashboardView view = viewWithDevices(Idle);
    gui.frame(view);
    // The events are sent by hand because click() merges its frames and would hide which one
    // returned the address.
    ImGuiIO& io = ImGui::GetIO();
    // "VANTIR STUDIO" is centred in the window, its line 24 px high from y = 24.
    io.AddMousePosEvent(Display.x / 2.0f, 36.0f);
    EXPECT_TRUE(gui.frame(view).openUrl.empty());
    io.AddMouseButtonEvent(ImGuiMouseButton_Left, true);
    EXPECT_TRUE(gui.frame(view).openUrl.empty());
    io.AddMouseButtonEvent(ImGuiMouseButton_Left, false);
    // The release frame is the one that reports the press.
    const DashboardActions pressed = gui.frame(view);
    EXPECT_EQ(pressed.openUrl, CORVELLE_MAKER_URL);
    EXPECT_FALSE(pressed.startRequested || pressed.pauseRequested || pressed.resetRequested);
    // The mouse still rests on the link, yet the address is not repeated.
    EXPECT_TRUE(gui.frame(view).openUrl.empty());
}

TEST_F(DashboardInteraction, OneWindowOpenedAndClosedPerFrame) {
    GuiHarness gui(Display, false);
    DashboardView view;
    gui.frame(view);
    ImGuiWindow* root = ImGui::FindWindowByName("##root");
    // Stops the test here, since the checks below dereference the window.
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root->Pos.x, 0.0f);
    EXPECT_EQ(root->Pos.y, 0.0f);
    EXPECT_EQ(root->Size.x, Display.x);
    EXPECT_EQ(root->Size.y, Display.y);
    // A window stores the padding in force at its Begin, so 0 here shows that the push was active
    // at that moment.
    EXPECT_EQ(root->WindowPadding.x, 0.0f);
    EXPECT_TRUE(root->Flags & ImGuiWindowFlags_NoBackground);
    EXPECT_TRUE(root->Flags & ImGuiWindowFlags_NoBringToFrontOnFocus);
    // The padding push was undone before the window's contents.
    EXPECT_EQ(ImGui::GetCurrentContext()->StyleVarStack.Size, 0);
}

}  // namespace
