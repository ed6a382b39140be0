#include "ui/theme_fonts.h"

#include <cstdio>

#include "ui/palette.h"

ImFont* DisplayFont = nullptr;
ImFont* HeadingFont = nullptr;
ImFont* BodyFont = nullptr;
ImFont* SmallFont = nullptr;

// U+25CF U+25CB U+25C6 U+25B4 U+25BE U+2591 U+2588 U+00D7 U+00B0 U+00B5 U+2013 U+2014 U+2026
// U+203A U+2192 U+2191 U+2193 U+2265 U+2264 U+26A0
const char extraSymbolText[] = "●○◆▴▾░█×°µ–—…›→↑↓≥≤⚠";

const ImWchar symbolMergeRanges[17] = {
    0x00A0, 0x00FF,  // Latin-1 supplement
    0x2000, 0x206F,  // general punctuation
    0x2190, 0x21FF,  // arrows
    0x2200, 0x22FF,  // mathematical operators
    0x2500, 0x257F,  // box drawing
    0x25A0, 0x25FF,  // geometric shapes
    0x2600, 0x27BF,  // miscellaneous symbols, dingbats
    0x3000, 0x303F,  // CJK symbols and punctuation
    0,
};

namespace {

// Function-local so that it is built on first use and outlives every font pointing into it.
ImVector<ImWchar>& glyphRangesTable() {
    static ImVector<ImWchar> table;
    return table;
}

void buildUiGlyphRanges(ImFontAtlas& atlas) {
    ImFontGlyphRangesBuilder builder;
    builder.Clear();
    builder.AddRanges(atlas.GetGlyphRangesChineseSimplifiedCommon());
    builder.AddText(extraSymbolText);
    ImVector<ImWchar>& table = glyphRangesTable();
    // resize(0) keeps the storage, so fonts of an earlier context never see it move.
    table.resize(0);
    builder.BuildRanges(&table);
}

// The first path that opens for reading, or an empty string.
std::string firstOpenable(const std::vector<std::string>& paths) {
    for (const std::string& path : paths) {
        if (std::FILE* file = std::fopen(path.c_str(), "rb")) {
            std::fclose(file);
            return path;
        }
    }
    return std::string();
}

ImFont* addFont(ImFontAtlas& atlas, const std::string& path, float sizePx, int32_t faceIndex, const ImWchar* ranges) {
    ImFontConfig config;
    config.FontNo = faceIndex;
    return atlas.AddFontFromFileTTF(path.c_str(), sizePx, &config, ranges);
}

// Merges into the font added last, which must be `into`: a text font that failed to load
// leaves the symbols unmerged rather than merged into the wrong size.
void mergeSymbols(ImFontAtlas& atlas, ImFont* into, const std::string& path, float sizePx, int32_t faceIndex) {
    if (into == nullptr) return;
    ImFontConfig config;
    config.FontNo = faceIndex;
    config.MergeMode = true;
    atlas.AddFontFromFileTTF(path.c_str(), sizePx, &config, symbolMergeRanges);
}

}  // namespace

const ImVector<ImWchar>& uiGlyphRanges() {
    return glyphRangesTable();
}

const FontCandidates& fontCandidates() {
    static const FontCandidates candidates{
        {"C:/Windows/Fonts/msyh.ttc", "C:/Windows/Fonts/msyhl.ttc", "C:/Windows/Fonts/simhei.ttf",
         "C:/Windows/Fonts/simsun.ttc"},
        {"C:/Windows/Fonts/seguisym.ttf", "C:/Windows/Fonts/seguiemj.ttf"},
        0,
        "[dashboard] 未找到 CJK 字体，中文将显示为空白。请确认 C:\\Windows\\Fonts\\ 下有 msyh.ttc 或 simhei.ttf\n",
        "[dashboard] 未找到 seguisym.ttf，符号字形（⚠ ● 等）可能显示为方框\n",
    };
    return candidates;
}

void loadFontsAndTheme(const FontCandidates& candidates) {
    ImGuiIO& io = ImGui::GetIO();
    ImFontAtlas& atlas = *io.Fonts;
    buildUiGlyphRanges(atlas);

    const std::string cjkPath = firstOpenable(candidates.cjkPaths);
    const std::string symbolPath = firstOpenable(candidates.symbolPaths);
    // Both checks come before any loading, so both messages can appear.
    if (cjkPath.empty()) std::fputs(candidates.cjkMissingMessage.c_str(), stderr);
    if (symbolPath.empty()) std::fputs(candidates.symbolMissingMessage.c_str(), stderr);

    DisplayFont = nullptr;
    HeadingFont = nullptr;
    BodyFont = nullptr;
    SmallFont = nullptr;
    if (!cjkPath.empty()) {
        const int32_t face = candidates.faceIndex;
        const ImWchar* ranges = glyphRangesTable().Data;
        DisplayFont = addFont(atlas, cjkPath, kDisplaySizePx, face, nullptr);
        HeadingFont = addFont(atlas, cjkPath, kHeadingSizePx, face, nullptr);
        BodyFont = addFont(atlas, cjkPath, kBodySizePx, face, ranges);
        if (!symbolPath.empty()) mergeSymbols(atlas, BodyFont, symbolPath, kBodySizePx, face);
        SmallFont = addFont(atlas, cjkPath, kSmallSizePx, face, ranges);
        if (!symbolPath.empty()) mergeSymbols(atlas, SmallFont, symbolPath, kSmallSizePx, face);
    }
    if (BodyFont != nullptr) io.FontDefault = BodyFont;

    applyDarkTheme(ImGui::GetStyle());
}

void applyDarkTheme(ImGuiStyle& style) {
    ImGui::StyleColorsDark(&style);
    style.WindowRounding = 0.0f;
    style.ChildRounding = 0.0f;
    style.FrameRounding = 6.0f;
    style.PopupRounding = 6.0f;
    style.ScrollbarRounding = 6.0f;
    style.GrabRounding = 6.0f;
    style.FramePadding = ImVec2(12.0f, 8.0f);
    style.ItemSpacing = ImVec2(10.0f, 10.0f);

    ImVec4* colors = style.Colors;
    colors[ImGuiCol_Text] = ImVec4(0.90f, 0.92f, 0.94f, 1.00f);
    colors[ImGuiCol_TextDisabled] = ImVec4(0.45f, 0.48f, 0.53f, 1.00f);
    colors[ImGuiCol_WindowBg] = palette::asFloat4(palette::Background);
    colors[ImGuiCol_ChildBg] = ImVec4(0.0f, 0.0f, 0.0f, 0.0f);
    colors[ImGuiCol_PopupBg] = ImVec4(0.09f, 0.10f, 0.12f, 0.98f);
    colors[ImGuiCol_Border] = ImVec4(0.16f, 0.18f, 0.21f, 1.00f);
    colors[ImGuiCol_FrameBg] = ImVec4(0.11f, 0.12f, 0.14f, 1.00f);
    colors[ImGuiCol_FrameBgHovered] = ImVec4(0.15f, 0.17f, 0.20f, 1.00f);
    colors[ImGuiCol_FrameBgActive] = ImVec4(0.18f, 0.20f, 0.24f, 1.00f);
    colors[ImGuiCol_CheckMark] = ImVec4(0.00f, 0.76f, 1.00f, 1.00f);
    colors[ImGuiCol_SliderGrab] = ImVec4(0.00f, 0.76f, 1.00f, 1.00f);
    colors[ImGuiCol_Button] = ImVec4(0.14f, 0.16f, 0.19f, 1.00f);
    colors[ImGuiCol_ButtonHovered] = ImVec4(0.20f, 0.23f, 0.27f, 1.00f);
    colors[ImGuiCol_ButtonActive] = ImVec4(0.00f, 0.50f, 0.66f, 1.00f);
    colors[ImGuiCol_Header] = ImVec4(0.00f, 0.45f, 0.60f, 0.55f);
    colors[ImGuiCol_HeaderHovered] = ImVec4(0.00f, 0.55f, 0.72f, 0.65f);
    colors[ImGuiCol_HeaderActive] = ImVec4(0.00f, 0.60f, 0.78f, 0.80f);
    colors[ImGuiCol_Separator] = colors[ImGuiCol_Border];
    colors[ImGuiCol_TextLink] = ImVec4(0.00f, 0.76f, 1.00f, 1.00f);
}

void applyDisplayScale(float scale) {
    ImGuiStyle& style = ImGui::GetStyle();
    // ScaleAllSizes multiplies what is there, so the theme's 96-dpi sizes are set first.
    applyDarkTheme(style);
    style.ScaleAllSizes(scale);
    style.FontScaleDpi = scale;
    ImFontAtlas* atlas = ImGui::GetIO().Fonts;
    if (atlas->Builder != nullptr && atlas->TexData != nullptr) atlas->CompactCache();
}

float displayScale() {
    return ImGui::GetStyle().FontScaleDpi;
}
