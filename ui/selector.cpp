#include "ui/selector.h"

#include <imgui.h>

namespace {

constexpr const char* kEllipsis = "…";

// Byte length of the UTF-8 sequence starting with `lead`.
size_t sequenceLength(unsigned char lead) {
    if (lead < 0x80) return 1;
    if ((lead >> 5) == 0x6) return 2;
    if ((lead >> 4) == 0xE) return 3;
    if ((lead >> 3) == 0x1E) return 4;
    return 1;  // a stray continuation byte: step over it alone
}

}  // namespace

float selectorChrome() {
    return ImGui::GetStyle().FramePadding.x + ImGui::GetFrameHeight();
}

std::string fitText(const std::string& text, float maxWidth) {
    if (ImGui::CalcTextSize(text.c_str()).x <= maxWidth) return text;
    const float room = maxWidth - ImGui::CalcTextSize(kEllipsis).x;
    // The longest prefix of whole characters that leaves room for the ellipsis.
    size_t kept = 0;
    for (size_t next = 0; next < text.size();) {
        const size_t end = next + sequenceLength(static_cast<unsigned char>(text[next]));
        if (end > text.size() || ImGui::CalcTextSize(text.data(), text.data() + end).x > room) break;
        kept = end;
        next = end;
    }
    // No trailing spaces before the ellipsis.
    while (kept > 0 && text[kept - 1] == ' ') --kept;
    return text.substr(0, kept) + kEllipsis;
}
