/*
 * Draws a notice box with a title, an optional detail and an optional link, and returns where the
 * content below starts. The texts are measured first, layoutNotice turns their sizes into
 * positions, and then fill, outline, texts and link are painted in that order. The link is a real
 * ImGui widget, while the rest goes straight to the draw list.
 */
#include "ui/notice_panel.h"

#include "ui/dashboard_layout.h"
#include "ui/font_scope.h"
#include "ui/palette.h"
#include "ui/theme_fonts.h"

namespace {
constexpr float kRounding = 6.0f;
constexpr int kDetailAlpha = 190;
constexpr float kLinkGap = 16.0f;  // between the title and its link
}  // namespace

NoticeLook noticeLook(NoticeKind kind) {
    switch (kind) {
    case NoticeKind::Warning:
        return {palette::NoticeWarnFill, palette::NoticeWarnBorder, palette::NoticeWarnText,
                palette::withAlpha(palette::NoticeWarnText, kDetailAlpha)};
    case NoticeKind::Information:
        // The detail (the saved files' folder) in plain text: in the accent it would read
        // like a second link beside the real one.
        return {palette::CardFill, palette::NoticeInfoBorder, palette::Accent,
                palette::withAlpha(palette::TextPrimary, kDetailAlpha)};
    // Error leaves the switch for the return below it, so a value outside the enumeration also
    // gets the error colours.
    case NoticeKind::Error:
        break;
    }
    return {palette::NoticeFill, palette::NoticeBorder, palette::NoticeText,
            palette::withAlpha(palette::NoticeText, kDetailAlpha)};
}

float drawNoticePanel(ImDrawList* drawList, ImVec2 windowPos, float top, NoticeKind kind, const std::string& title,
                      const std::string& detail, float scale, const std::string& link, bool* linkPressed) {
    if (title.empty()) return top;
    FontScope font(BodyFont, kBodySizePx);
    const bool hasDetail = !detail.empty();
    const ImVec2 titleSize = ImGui::CalcTextSize(title.c_str());
    // Counted as part of the title's width so that the panel grows to hold it: at scale 1 a 100 px
    // title and a 40 px link ask for 156 px.
    const float linkWidth = link.empty() ? 0.0f : kLinkGap * scale + ImGui::CalcTextSize(link.c_str()).x;
    const ImVec2 detailSize = hasDetail ? ImGui::CalcTextSize(detail.c_str()) : ImVec2(0.0f, 0.0f);
    const NoticeLayout layout =
        layoutNotice(windowPos, top, ImVec2(titleSize.x + linkWidth, titleSize.y), hasDetail, detailSize, scale);
    const ImVec2 end(layout.pos.x + layout.size.x, layout.pos.y + layout.size.y);
    const NoticeLook look = noticeLook(kind);
    drawList->AddRectFilled(layout.pos, end, look.fill, kRounding * scale);
    drawList->AddRect(layout.pos, end, look.border, kRounding * scale, ImDrawFlags_None, scale);
    drawList->AddText(layout.title, look.title, title.c_str());
    if (hasDetail) drawList->AddText(layout.detail, look.detail, detail.c_str());
    if (!link.empty()) {
        // A widget appears at the layout cursor, so the cursor is moved to the spot that was
        // reserved after the title. The pushed ID keeps the link apart from a widget with the same
        // text elsewhere in the window.
        ImGui::SetCursorScreenPos(ImVec2(layout.title.x + titleSize.x + kLinkGap * scale, layout.title.y));
        ImGui::PushID("notice");
        const bool pressed = ImGui::TextLink(link.c_str());
        ImGui::PopID();
        // The flag is set but never cleared here, so the caller has to start it at false.
        if (pressed && linkPressed != nullptr) *linkPressed = true;
    }
    return layout.nextTop;
}
