#include "tests/ui/gui_harness.h"

#include <cstdio>
#include <cstdlib>
#include <map>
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
        p += used > 0 ? used : 1;
        if (c != ' ' && c != 0x3000) out.push_back(c);  // spaces leave no quad
    }
    return out;
}

}  // namespace

std::string testCjkFontPath() {
    return firstExisting({"/usr/share/fonts/truetype/wqy/wqy-microhei.ttc",
                          "Z:/usr/share/fonts/truetype/wqy/wqy-microhei.ttc", "C:/Windows/Fonts/msyh.ttc"});
}

std::string testSymbolFontPath() {
    return firstExisting({"/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf",
                          "Z:/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", "C:/Windows/Fonts/seguisym.ttf"});
}

bool testFontsRequired() {
    const char* value = std::getenv("CORVELLE_REQUIRE_TEST_FONTS");
    return value != nullptr && std::string(value) == "1";
}

GuiHarness::GuiHarness(ImVec2 displaySize, bool loadFonts) : displaySize_(displaySize) {
    context_ = ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;
    io.BackendFlags |= ImGuiBackendFlags_RendererHasTextures;
    io.DisplaySize = displaySize_;
    if (loadFonts) {
        FontCandidates candidates = fontCandidates();
        candidates.cjkPaths = {testCjkFontPath()};
        candidates.symbolPaths = {testSymbolFontPath()};
        loadFontsAndTheme(candidates);
        fontsLoaded_ = BodyFont != nullptr;
    }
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
    io.DeltaTime = deltaTime_;
    ImGui::NewFrame();
    DashboardActions actions = drawDashboard(view);
    ImGui::Render();
    return actions;
}

void GuiHarness::moveMouse(ImVec2 pos) {
    ImGui::GetIO().AddMousePosEvent(pos.x, pos.y);
}

DashboardActions GuiHarness::click(const DashboardView& view, ImVec2 pos) {
    DashboardActions merged;
    auto merge = [&merged](const DashboardActions& a) {
        merged.startRequested |= a.startRequested;
        merged.pauseRequested |= a.pauseRequested;
        merged.resetRequested |= a.resetRequested;
        if (a.chosenDevice != -1) merged.chosenDevice = a.chosenDevice;
        if (!a.openUrl.empty()) merged.openUrl = a.openUrl;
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

std::vector<DrawnGlyph> drawnGlyphs() {
    struct GlyphInfo {
        unsigned int codepoint;
        float x0, y0, u1, v1;
        float bakedSize;
    };
    // Every baked glyph has its own place in the atlas, so its top-left texture coordinate
    // tells which glyph a quad shows.
    std::map<std::pair<float, float>, GlyphInfo> byUv;
    ImFontAtlas* atlas = ImGui::GetIO().Fonts;
    ImFontAtlasBuilder* builder = atlas->Builder;
    if (builder != nullptr) {
        for (int b = 0; b < builder->BakedPool.Size; ++b) {
            ImFontBaked& baked = builder->BakedPool[b];
            for (const ImFontGlyph& g : baked.Glyphs) {
                if (!g.Visible) continue;
                byUv[{g.U0, g.V0}] = {g.Codepoint, g.X0, g.Y0, g.U1, g.V1, baked.Size};
            }
        }
    }

    std::vector<DrawnGlyph> glyphs;
    ImDrawData* data = ImGui::GetDrawData();
    if (data == nullptr) return glyphs;
    for (ImDrawList* list : data->CmdLists) {
        const ImVector<ImDrawVert>& v = list->VtxBuffer;
        for (int i = 0; i + 3 < v.Size;) {
            auto it = byUv.find({v[i].uv.x, v[i].uv.y});
            if (it != byUv.end() && v[i + 1].uv.x == it->second.u1 && v[i + 1].uv.y == v[i].uv.y &&
                v[i + 2].uv.x == it->second.u1 && v[i + 2].uv.y == it->second.v1 && v[i + 3].uv.x == v[i].uv.x) {
                const GlyphInfo& info = it->second;
                // Text is baked at the (rounded) size it is drawn, so glyph offsets are in pixels.
                glyphs.push_back(
                    {info.codepoint, ImVec2(v[i].pos.x - info.x0, v[i].pos.y - info.y0), info.bakedSize, v[i].col});
                i += 4;
            } else {
                ++i;
            }
        }
    }
    return glyphs;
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
    if (wanted.empty()) return found;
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
    if (data == nullptr) return 0;
    for (ImDrawList* list : data->CmdLists)
        for (const ImDrawVert& v : list->VtxBuffer)
            if (v.col == colour) ++count;
    return count;
}
