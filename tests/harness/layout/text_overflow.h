#pragma once

#include <string>
#include <vector>

#include <imgui.h>

#include "tests/harness/layout/drawn_glyphs.h"

// Whether every text of the dashboard has its own place: inside the part it belongs to (its
// card, button, selector or bar), off every other part that is a widget, and over no other
// text. Judged on the ink of the glyphs a real frame draws, in the fonts in effect.

// One drawn text: its characters (UTF-8) and the box its glyphs cover.
struct TextBox {
    std::string text;
    ImVec2 min;
    ImVec2 max;
    bool clipped = false;  // some glyph was cut by a clip rectangle
};

// A part of the dashboard that texts belong to. A widget (button, selector) is also a place no
// other text may cover.
struct DashboardPart {
    std::string name;
    ImVec2 min;
    ImVec2 max;
    bool widget = false;
};

// Glyphs in drawing order grouped into texts: neighbours of one colour, size and line.
std::vector<TextBox> groupTexts(const std::vector<DrawnGlyph>& glyphs);

// One line per offending text ("<text>": <what is wrong>). A text belongs to the smallest part
// that holds the centre of its first glyph; a text in no part is an offender too.
std::vector<std::string> findOverflows(const std::vector<TextBox>& texts, const std::vector<DashboardPart>& parts);

// Draws the dashboard in a client area of `clientSize` for the views that put its longest texts
// on screen (idle, an 8000 Hz and a 125 Hz mouse, a target far below the rate) and checks every
// text. Returns "OVERFLOW=N" and one "# view: offence" line per offender. Needs a current GUI
// context between frames, with the fonts loaded and the display scale applied.
std::string overflowReport(ImVec2 clientSize);
