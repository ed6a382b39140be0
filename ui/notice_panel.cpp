#include "ui/notice_panel.h"

#include "ui/dashboard_layout.h"
#include "ui/font_scope.h"
#include "ui/palette.h"
#include "ui/theme_fonts.h"

namespace {
constexpr float kRounding = 6.0f;
constexpr int kDetailAlpha = 190;
}  // namespace

float drawNoticePanel(ImDrawList* drawList, ImVec2 windowPos, float top, const std::string& title,
                      const std::string& detail, float scale) {
    if (title.empty()) return top;
    FontScope font(BodyFont, kBodySizePx);
    const bool hasDetail = !detail.empty();
    const ImVec2 titleSize = ImGui::CalcTextSize(title.c_str());
    const ImVec2 detailSize = hasDetail ? ImGui::CalcTextSize(detail.c_str()) : ImVec2(0.0f, 0.0f);
    const NoticeLayout layout = layoutNotice(windowPos, top, titleSize, hasDetail, detailSize, scale);
    const ImVec2 end(layout.pos.x + layout.size.x, layout.pos.y + layout.size.y);
    drawList->AddRectFilled(layout.pos, end, palette::NoticeFill, kRounding * scale);
    drawList->AddRect(layout.pos, end, palette::NoticeBorder, kRounding * scale, ImDrawFlags_None, scale);
    drawList->AddText(layout.title, palette::NoticeText, title.c_str());
    if (hasDetail)
        drawList->AddText(layout.detail, palette::withAlpha(palette::NoticeText, kDetailAlpha), detail.c_str());
    return layout.nextTop;
}
