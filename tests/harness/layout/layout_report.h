#pragma once

#include <string>
#include <vector>

#include <imgui.h>

#include "input/mouse_device.h"

// The dashboard's places and colours for a client area of `clientSize` (no notice shown), as
// shell assignments, one a line: NAME="x y w h" for a rectangle in client pixels (the smallest
// whole-pixel box that covers it), NAME="r g b" for an opaque palette colour, GRID="1" or "0"
// (the card rectangles are there only when the window is large enough for the cards).
// Texts are measured in the fonts in effect: needs a current GUI context between frames, with
// the dashboard's fonts loaded (or deliberately not, to mirror a missing font).
// DEVICE_TEXT and TARGET_TEXT are the selectors' preview texts (the first of `devices`, and the
// 1000 Hz target) as drawn, with *_CUT="1" when a text had to be cut with "…".
// Positions follow the display scale in effect (displayScale()); the device selector is as wide
// as the labels of `devices` make it.
std::string layoutReport(ImVec2 clientSize, const std::vector<MouseDevice>& devices = {});
