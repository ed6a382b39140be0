#pragma once

#include <string>
#include <vector>

#include <imgui.h>

#include "tests/harness/layout/drawn_glyphs.h"
#include "ui/dashboard.h"

// A Dear ImGui context with no platform or renderer back end, driven frame by frame the way
// the application's frame loop drives it: mouse events in, draw lists out.
class GuiHarness {
public:
    // loadFonts: load the dashboard's fonts from the test font (when present) and the theme;
    // scale: the display scale (1 at 96 dpi), applied after the theme as the program does.
    explicit GuiHarness(ImVec2 displaySize = ImVec2(1280.0f, 800.0f), bool loadFonts = true, float scale = 1.0f);
    ~GuiHarness();
    GuiHarness(const GuiHarness&) = delete;
    GuiHarness& operator=(const GuiHarness&) = delete;

    // One frame: NewFrame, drawDashboard, Render. Time advances by the delta time first. The
    // dashboard's state between frames is the harness's own, fresh for every harness.
    DashboardActions frame(const DashboardView& view);
    DashboardState& state() { return state_; }

    // Mouse events, each applied in a frame of its own; the actions of every frame are merged
    // (flags or'ed, the last chosen device and address kept) and returned.
    DashboardActions click(const DashboardView& view, ImVec2 pos);
    void moveMouse(ImVec2 pos);

    void setDeltaTime(float seconds);
    ImVec2 displaySize() const { return displaySize_; }
    bool fontsLoaded() const { return fontsLoaded_; }

private:
    ImGuiContext* context_;
    DashboardState state_;
    ImVec2 displaySize_;
    float deltaTime_ = 1.0f / 60.0f;
    bool fontsLoaded_ = false;
};

// A path of the Chinese test font, or empty when the machine has none.
std::string testCjkFontPath();
// A path of a Latin/symbol test font, or empty.
std::string testSymbolFontPath();

// True when CORVELLE_REQUIRE_TEST_FONTS is 1 (scripts/test sets it): a test that needs the test
// fonts then fails without them instead of being skipped.
bool testFontsRequired();

// Ends the current test when `present` is false: a failure if the fonts are required, else a skip.
#define SKIP_OR_FAIL_WITHOUT_TEST_FONTS(present)                                            \
    do {                                                                                    \
        if (!(present)) {                                                                   \
            if (testFontsRequired()) FAIL() << "test fonts missing, and they are required"; \
            GTEST_SKIP() << "test fonts missing";                                           \
        }                                                                                   \
    } while (0)

// A drawn text found among the glyphs: the visible characters of `text` (spaces skipped) in a
// row, in one colour and size. With wholeText, a match must not continue a longer text of the
// same colour, size and line (so "0" does not match inside "300").
struct DrawnText {
    ImVec2 origin;
    float sizePx;
    ImU32 colour;
};
std::vector<DrawnText> findDrawnText(const std::vector<DrawnGlyph>& glyphs, const std::string& text,
                                     bool wholeText = false);

// Vertices of the last frame with exactly this colour (shapes; text colours are not asked for).
int countVerticesWithColour(ImU32 colour);
