#pragma once

#include <string>

#include <imgui.h>

// The notice from run control (title, optional detail) in a red panel at `top`; returns the
// content top below it. Draws nothing and returns `top` when the title is empty. A non-empty
// `link` is drawn as a link after the title on the same line; `linkPressed` is set when it is
// pressed.
float drawNoticePanel(ImDrawList* drawList, ImVec2 windowPos, float top, const std::string& title,
                      const std::string& detail, float scale, const std::string& link = std::string(),
                      bool* linkPressed = nullptr);
