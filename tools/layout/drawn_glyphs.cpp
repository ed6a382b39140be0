#include "tools/layout/drawn_glyphs.h"

#include <map>
#include <utility>

#include <imgui_internal.h>

namespace {

struct GlyphInfo {
    unsigned int codepoint;
    float x0, y0, u1, v1;
    float bakedSize;
};

// Top-left texture coordinate of every visible baked glyph.
std::map<std::pair<float, float>, GlyphInfo> glyphsByUv() {
    std::map<std::pair<float, float>, GlyphInfo> byUv;
    ImFontAtlasBuilder* builder = ImGui::GetIO().Fonts->Builder;
    if (builder == nullptr) return byUv;
    for (int b = 0; b < builder->BakedPool.Size; ++b) {
        ImFontBaked& baked = builder->BakedPool[b];
        for (const ImFontGlyph& g : baked.Glyphs) {
            if (!g.Visible) continue;
            byUv[{g.U0, g.V0}] = {g.Codepoint, g.X0, g.Y0, g.U1, g.V1, baked.Size};
        }
    }
    return byUv;
}

}  // namespace

std::vector<DrawnGlyph> drawnGlyphs() {
    const std::map<std::pair<float, float>, GlyphInfo> byUv = glyphsByUv();
    std::vector<DrawnGlyph> glyphs;
    ImDrawData* data = ImGui::GetDrawData();
    if (data == nullptr) return glyphs;
    for (int l = 0; l < data->CmdLists.Size; ++l) {
        const ImVector<ImDrawVert>& v = data->CmdLists[l]->VtxBuffer;
        for (int i = 0; i + 3 < v.Size;) {
            const auto it = byUv.find({v[i].uv.x, v[i].uv.y});
            // A glyph quad: top-left, top-right, bottom-right, bottom-left. Text cut by a clip
            // rectangle on its right or bottom keeps its top-left corner and ends short.
            const bool quad = it != byUv.end() && v[i + 1].uv.y == v[i].uv.y && v[i + 2].uv.x == v[i + 1].uv.x &&
                              v[i + 3].uv.x == v[i].uv.x && v[i + 3].uv.y == v[i + 2].uv.y &&
                              v[i + 1].uv.x <= it->second.u1 && v[i + 2].uv.y <= it->second.v1;
            if (!quad) {
                ++i;
                continue;
            }
            const GlyphInfo& info = it->second;
            const bool clipped = v[i + 1].uv.x != info.u1 || v[i + 2].uv.y != info.v1;
            // Text is baked at the (rounded) size it is drawn, so glyph offsets are in pixels.
            glyphs.push_back({info.codepoint, ImVec2(v[i].pos.x - info.x0, v[i].pos.y - info.y0), info.bakedSize,
                              v[i].col, v[i].pos, v[i + 2].pos, clipped, l});
            i += 4;
        }
    }
    return glyphs;
}
