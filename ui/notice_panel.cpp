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

float drawNoticePanel(ImDrawList* drawList, ImVec2 windowPos, float top, const std::string& title,
                      const std::string& detail, float scale, const std::string& link, bool* linkPressed) {
    if (title.empty()) return top;
    FontScope font(BodyFont, kBodySizePx);
    const bool hasDetail = !detail.empty();
    const ImVec2 titleSize = ImGui::CalcTextSize(title.c_str());
    const float linkWidth = link.empty() ? 0.0f : kLinkGap * scale + ImGui::CalcTextSize(link.c_str()).x;
    const ImVec2 detailSize = hasDetail ? ImGui::CalcTextSize(detail.c_str()) : ImVec2(0.0f, 0.0f);
    const NoticeLayout layout =
        layoutNotice(windowPos, top, ImVec2(titleSize.x + linkWidth, titleSize.y), hasDetail, detailSize, scale);
    const ImVec2 end(layout.pos.x + layout.size.x, layout.pos.y + layout.size.y);
    drawList->AddRectFilled(layout.pos, end, palette::NoticeFill, kRounding * scale);
    drawList->AddRect(layout.pos, end, palette::NoticeBorder, kRounding * scale, ImDrawFlags_None, scale);
    drawList->AddText(layout.title, palette::NoticeText, title.c_str());
    if (hasDetail)
        drawList->AddText(layout.detail, palette::withAlpha(palette::NoticeText, kDetailAlpha), detail.c_str());
    if (!link.empty()) {
        ImGui::SetCursorScreenPos(ImVec2(layout.title.x + titleSize.x + kLinkGap * scale, layout.title.y));
        ImGui::PushID("notice");
        const bool pressed = ImGui::TextLink(link.c_str());
        ImGui::PopID();
        if (pressed && linkPressed != nullptr) *linkPressed = true;
    }
    return layout.nextTop;
}
