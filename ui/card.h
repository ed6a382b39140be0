#pragma once

#include <imgui.h>

// The look every card shares: a rounded fill, an outline and an optional title (UTF-8, may be
// null or empty) at the top left. Rounding and title offset follow the display scale.
void drawCard(ImDrawList* drawList, ImVec2 pos, ImVec2 size, const char* title, float scale);
