#pragma once

#include <vector>

#include <imgui.h>

// The glyphs of the last rendered frame, recovered from its vertex buffers: what was drawn,
// where, in which size and colour. Every baked glyph has its own place in the font atlas, so the
// texture coordinates of a quad tell which glyph it shows.
struct DrawnGlyph {
    unsigned int codepoint;
    ImVec2 origin;  // the pen position the glyph was drawn for (pixel-truncated)
    float sizePx;   // size of the baked font that drew it
    ImU32 colour;
    ImVec2 min;  // the quad on screen, as drawn (after any clipping)
    ImVec2 max;
    bool clipped;  // cut short by a clip rectangle (only part of the glyph is drawn)
    int list;      // index of the draw list it is in
};

// Every glyph quad of the last rendered frame that reaches the screen, in drawing order (all
// windows, popups included).
std::vector<DrawnGlyph> drawnGlyphs();
