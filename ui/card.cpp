#include "ui/card.h"

#include "ui/font_scope.h"
#include "ui/palette.h"
#include "ui/theme_fonts.h"

namespace {
constexpr float CardRounding = 8.0f;
constexpr float CardBorderThickness = 1.0f;
constexpr ImVec2 TitleOffset(14.0f, 10.0f);
}  // namespace

void drawCard(ImDrawList* drawList, ImVec2 pos, ImVec2 size, const char* title) {
    const ImVec2 end(pos.x + size.x, pos.y + size.y);
    drawList->AddRectFilled(pos, end, palette::CardFill, CardRounding);
    drawList->AddRect(pos, end, palette::CardBorder, CardRounding, ImDrawFlags_None, CardBorderThickness);
    if (title != nullptr && title[0] != '\0') {
        FontScope font(SmallFont, SmallSizePx);
        drawList->AddText(ImVec2(pos.x + TitleOffset.x, pos.y + TitleOffset.y), palette::TextLabel, title);
    }
}
