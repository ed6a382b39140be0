#include "tests/harness/layout/drawn_glyphs.h"

#include <algorithm>
#include <cfloat>
#include <map>
#include <utility>
#include <vector>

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
        const ImDrawList& list = *data->CmdLists[l];
        const ImVector<ImDrawVert>& v = list.VtxBuffer;
        // The clip rectangle each vertex is drawn under: the part of a quad outside it never
        // reaches the screen.
        std::vector<ImVec4> clipOf(static_cast<size_t>(v.Size), ImVec4(-FLT_MAX, -FLT_MAX, FLT_MAX, FLT_MAX));
        for (const ImDrawCmd& cmd : list.CmdBuffer) {
            for (unsigned int k = 0; k < cmd.ElemCount; ++k) {
                const size_t vertex = cmd.VtxOffset + list.IdxBuffer[static_cast<int>(cmd.IdxOffset + k)];
                if (vertex < clipOf.size()) clipOf[vertex] = cmd.ClipRect;
            }
        }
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
            const ImVec4& clip = clipOf[static_cast<size_t>(i)];
            const ImVec2 min(std::max(v[i].pos.x, clip.x), std::max(v[i].pos.y, clip.y));
            const ImVec2 max(std::min(v[i + 2].pos.x, clip.z), std::min(v[i + 2].pos.y, clip.w));
            const bool clipped = v[i + 1].uv.x != info.u1 || v[i + 2].uv.y != info.v1 || min.x != v[i].pos.x ||
                                 min.y != v[i].pos.y || max.x != v[i + 2].pos.x || max.y != v[i + 2].pos.y;
            i += 4;
            if (min.x >= max.x || min.y >= max.y) continue;  // wholly clipped away
            // Text is baked at the (rounded) size it is drawn, so glyph offsets are in pixels.
            glyphs.push_back({info.codepoint, ImVec2(v[i - 4].pos.x - info.x0, v[i - 4].pos.y - info.y0),
                              info.bakedSize, v[i - 4].col, min, max, clipped, l});
        }
    }
    return glyphs;
}
