#pragma once

#include <string>

#include <imgui.h>

// The notice from run control (title, optional detail) in a red panel at `top`; returns the
// content top below it. Draws nothing and returns `top` when the title is empty.
float drawNoticePanel(ImDrawList* drawList, ImVec2 windowPos, float top, const std::string& title,
                      const std::string& detail, float scale);
