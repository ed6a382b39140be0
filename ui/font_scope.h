#pragma once

#include <imgui.h>

// Pushes a font handle at a size for one scope. A missing handle (its font failed to load) is
// not pushed, and so not popped: the text is drawn in the font and size already in effect.
class FontScope {
public:
    FontScope(ImFont* font, float sizePx) : pushed(font != nullptr) {
        if (pushed) ImGui::PushFont(font, sizePx);
    }
    ~FontScope() {
        if (pushed) ImGui::PopFont();
    }
    FontScope(const FontScope&) = delete;
    FontScope& operator=(const FontScope&) = delete;

private:
    bool pushed;
};
