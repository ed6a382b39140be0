#pragma once

#include <string>

#include <imgui.h>

// The dashboard's places and colours for a client area of `clientSize` (no notice shown), as
// shell assignments, one a line: NAME="x y w h" for a rectangle in client pixels (the smallest
// whole-pixel box that covers it), NAME="r g b" for an opaque palette colour, GRID="1" or "0"
// (the card rectangles are there only when the window is large enough for the cards).
// Texts are measured in the fonts in effect: needs a current GUI context between frames, with
// the dashboard's fonts loaded (or deliberately not, to mirror a missing font).
std::string layoutReport(ImVec2 clientSize);
