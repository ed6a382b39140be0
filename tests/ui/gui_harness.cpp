/*
 * Drives the dashboard through Dear ImGui frames without a window and reads back what was drawn.
 * Mouse events are queued on the ImGui IO object, frame() turns them into one drawn frame and the
 * requests it produced, and click() chains three such frames. The readers work on the result:
 * findDrawnText searches a glyph list taken by the caller, countVerticesWithColour the draw data
 * of the current context. That context and the font handles are global, so one harness must be
 * destroyed before the next is built.
 */
#include "tests/ui/gui_harness.h"

#include <cstdio>
#include <cstdlib>
#include <utility>

#include <imgui_internal.h>

#include "ui/theme_fonts.h"

namespace {

bool fileExists(const std::string& path) {
    if (std::FILE* file = std::fopen(path.c_str(), "rb")) {
        std::fclose(file);
        return true;
    }
    return false;
}

// List order is preference: the first path that opens wins, and an empty string means none did.
std::string firstExisting(const std::vector<std::string>& paths) {
    for (const std::string& path : paths)
        if (fileExists(path)) return path;
    return std::string();
}

// UTF-8 to code points (the texts under test are valid UTF-8).
std::vector<unsigned int> codepoints(const std::string& text) {
    std::vector<unsigned int> out;
    const char* p = text.c_str();
    const char* end = p + text.size();
    while (p < end) {
        unsigned int c = 0;
        const int used = ImTextCharFromUtf8(&c, p, end);
        // A step of at least one byte keeps the loop moving even when nothing was decoded.
        p += used > 0 ? used : 1;
        // "8000 Hz" thus gives six code points, to compare with six glyphs.
        if (c != ' ' && c != 0x3000) out.push_back(c);  // spaces leave no quad
    }
    return out;
}

}  // namespace

std::string testCjkFontPath() {
    // Wine usually maps Z: to the Unix root, so a Windows build run there finds the same file.
    return firstExisting({"/usr/share/fonts/truetype/wqy/wqy-microhei.ttc",
                          "Z:/usr/share/fonts/truetype/wqy/wqy-microhei.ttc", "C:/Windows/Fonts/msyh.ttc"});
}

std::string testSymbolFontPath() {
    return firstExisting({"/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf",
                          "Z:/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", "C:/Windows/Fonts/seguisym.ttf"});
}

bool testFontsRequired() {
    const char* value = std::getenv("CORVELLE_REQUIRE_TEST_FONTS");
    // Only the exact value "1" counts; unset, empty or "true" means not required.
    return value != nullptr && std::string(value) == "1";
}

GuiHarness::GuiHarness(ImVec2 displaySize, bool loadFonts, float scale) : displaySize_(displaySize) {
    // With no other context alive this also becomes the current one, which the later GetIO calls
    // rely on.
    context_ = ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    // No settings file is read or written, so window state cannot pass from one test to the next.
    io.IniFilename = nullptr;
    // Promises that textures are handled on request, so ImGui does not expect a font atlas built
    // beforehand.
    io.BackendFlags |= ImGuiBackendFlags_RendererHasTextures;
    io.DisplaySize = displaySize_;
    if (loadFonts) {
        FontCandidates candidates = fontCandidates();
        candidates.cjkPaths = {testCjkFontPath()};
        candidates.symbolPaths = {testSymbolFontPath()};
        loadFontsAndTheme(candidates);
        fontsLoaded_ = BodyFont != nullptr;
    }
    if (scale != 1.0f) applyDisplayScale(scale);
}

GuiHarness::~GuiHarness() {
    ImGui::DestroyContext(context_);
    // The handles pointed into the destroyed atlas.
    DisplayFont = HeadingFont = BodyFont = SmallFont = nullptr;
}

void GuiHarness::setDeltaTime(float seconds) {
    deltaTime_ = seconds;
}

DashboardActions GuiHarness::frame(const DashboardView& view) {
    ImGuiIO& io = ImGui::GetIO();
    io.DisplaySize = displaySize_;
    // A fixed step instead of real time keeps frames independent of the machine's speed.
    io.DeltaTime = deltaTime_;
    ImGui::NewFrame();
    DashboardActions actions = drawDashboard(view, state_);
    // Also ends the frame; its draw data stays readable until the next NewFrame.
    ImGui::Render();
    return actions;
}

void GuiHarness::moveMouse(ImVec2 pos) {
    // Only queues the event; the next frame() applies it.
    ImGui::GetIO().AddMousePosEvent(pos.x, pos.y);
}

// The widget must be hovered before the press, and a button fires on release, hence three frames.
// Time advances by three steps and the mouse stays at pos.
DashboardActions GuiHarness::click(const DashboardView& view, ImVec2 pos) {
    DashboardActions merged;
    auto merge = [&merged](const DashboardActions& a) {
        merged.startRequested |= a.startRequested;
        merged.pauseRequested |= a.pauseRequested;
        merged.resetRequested |= a.resetRequested;
        // -1 means no pick and must not overwrite an earlier one: 2, -1, -1 merges to 2.
        if (a.chosenDevice != -1) merged.chosenDevice = a.chosenDevice;
        if (!a.openUrl.empty()) merged.openUrl = a.openUrl;
        merged.saveRequested |= a.saveRequested;
        merged.noticeLinkPressed |= a.noticeLinkPressed;
    };
    ImGuiIO& io = ImGui::GetIO();
    io.AddMousePosEvent(pos.x, pos.y);
    merge(frame(view));
    io.AddMouseButtonEvent(ImGuiMouseButton_Left, true);
    merge(frame(view));
    io.AddMouseButtonEvent(ImGuiMouseButton_Left, false);
    merge(frame(view));
    return merged;
}

namespace {

// Neighbouring glyphs of one text: same colour, size and line, and close together.
bool sameText(const DrawnGlyph& a, const DrawnGlyph& b) {
    return a.colour == b.colour && a.sizePx == b.sizePx && a.origin.y == b.origin.y && b.origin.x - a.origin.x > 0.0f &&
           b.origin.x - a.origin.x < 1.5f * a.sizePx;
}

}  // namespace

std::vector<DrawnText> findDrawnText(const std::vector<DrawnGlyph>& glyphs, const std::string& text, bool wholeText) {
    const std::vector<unsigned int> wanted = codepoints(text);
    std::vector<DrawnText> found;
    // Without this, a text of spaces would match at every index, even one past the last glyph.
    if (wanted.empty()) return found;
    // Adding on the left avoids unsigned wrap-around when there are fewer glyphs than wanted.
    for (size_t i = 0; i + wanted.size() <= glyphs.size(); ++i) {
        bool match = true;
        for (size_t k = 0; k < wanted.size() && match; ++k) {
            const DrawnGlyph& g = glyphs[i + k];
            match = g.codepoint == wanted[k] && g.colour == glyphs[i].colour && g.sizePx == glyphs[i].sizePx &&
                    g.origin.y == glyphs[i].origin.y;
        }
        if (match && wholeText) {
            const size_t last = i + wanted.size() - 1;
            if (i > 0 && sameText(glyphs[i - 1], glyphs[i])) match = false;
            if (last + 1 < glyphs.size() && sameText(glyphs[last], glyphs[last + 1])) match = false;
        }
        if (match) found.push_back({glyphs[i].origin, glyphs[i].sizePx, glyphs[i].colour});
    }
    return found;
}

int countVerticesWithColour(ImU32 colour) {
    int count = 0;
    ImDrawData* data = ImGui::GetDrawData();
    // There is no draw data before the first Render.
    if (data == nullptr) return 0;
    // The comparison includes alpha, so the transparent outer vertices of anti-aliased edges are
    // not counted.
    for (ImDrawList* list : data->CmdLists)
        for (const ImDrawVert& v : list->VtxBuffer)
            if (v.col == colour) ++count;
    return count;
}
