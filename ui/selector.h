#pragma once

#include <string>

// Drop-down selectors whose preview is never drawn under the arrow: a text too long for the
// frame is cut and ends in "…".

// Room the frame takes beside its preview text: the padding before the text and the square
// arrow button after it. Measured under the selector's font, in a GUI frame.
float selectorChrome();

// `text` as it fits in `maxWidth` under the current font: whole, or cut at a character and
// ended with "…". Needs a GUI frame.
std::string fitText(const std::string& text, float maxWidth);
