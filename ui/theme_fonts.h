#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <imgui.h>

// Where the fonts are looked for, in order of preference, and what is said when none is found.
struct FontCandidates {
    std::vector<std::string> cjkPaths;
    std::vector<std::string> symbolPaths;
    int32_t faceIndex = 0;  // face inside a collection file, used for every font loaded
    std::string cjkMissingMessage;
    std::string symbolMissingMessage;
};

// The process-wide candidate list (Windows font folder).
const FontCandidates& fontCandidates();

// Loads the four fonts from the first Chinese font file that opens (merging the first symbol font
// that opens into the two text sizes), makes BodyFont the default font and sets the dark theme.
// Needs a current GUI context; call once before the first frame.
void loadFontsAndTheme(const FontCandidates& candidates);

// The dashboard's font handles, owned by the GUI's font atlas; null when not loaded. Each is
// loaded at its size below, and the dashboard pushes it at that size.
extern ImFont* DisplayFont;
extern ImFont* HeadingFont;
extern ImFont* BodyFont;  // the default font
extern ImFont* SmallFont;

constexpr float kDisplaySizePx = 92.0f;
constexpr float kHeadingSizePx = 30.0f;
constexpr float kBodySizePx = 16.0f;
constexpr float kSmallSizePx = 13.0f;

// Symbols the dashboard may show besides Chinese text; added to the text fonts' glyph ranges.
extern const char extraSymbolText[];

// Ranges taken from the symbol font when it is merged into the text fonts (pairs, 0-ended).
extern const ImWchar symbolMergeRanges[17];

// The text fonts' glyph ranges: common simplified Chinese plus extraSymbolText. Filled by
// loadFontsAndTheme; lives as long as the process, as the fonts point into it.
const ImVector<ImWchar>& uiGlyphRanges();

// The theme alone: the library's dark preset with the program's sizes and colours.
void applyDarkTheme(ImGuiStyle& style);

// Sets the display scale (1 at 96 dpi): the theme afresh with its sizes scaled, and the fonts'
// scale. Between frames only; at start-up after loadFontsAndTheme, and again whenever the window
// moves to a monitor of another scale. Glyphs baked for the previous scale are let go.
void applyDisplayScale(float scale);

// The display scale in effect: the one the fonts get, which every layout number of the
// dashboard is multiplied by. Needs a current GUI context.
float displayScale();
