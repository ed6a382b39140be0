/*
 * Paints a card's fill, then its outline and title on top, straight into the draw list; callers
 * draw their own content afterwards so that the fill does not cover it.
 */
#include "ui/card.h"

#include "ui/font_scope.h"
#include "ui/palette.h"
#include "ui/theme_fonts.h"

namespace {
constexpr float kCardRounding = 8.0f;
constexpr float kCardBorderThickness = 1.0f;
constexpr ImVec2 kTitleOffset(14.0f, 10.0f);
}  // namespace

void drawCard(ImDrawList* drawList, ImVec2 pos, ImVec2 size, const char* title, float scale) {
    const ImVec2 end(pos.x + size.x, pos.y + size.y);
    drawList->AddRectFilled(pos, end, palette::CardFill, kCardRounding * scale);
    drawList->AddRect(pos, end, palette::CardBorder, kCardRounding * scale, ImDrawFlags_None,
                      kCardBorderThickness * scale);
    // The null test must come first, since the second test reads a character.
    if (title != nullptr && title[0] != '\0') {
        FontScope font(SmallFont, kSmallSizePx);
        drawList->AddText(ImVec2(pos.x + kTitleOffset.x * scale, pos.y + kTitleOffset.y * scale), palette::TextLabel,
                          title);
    }
}
