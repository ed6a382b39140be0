#pragma once

#include <string>

#include <imgui.h>

#include "ui/notice_kind.h"

// The colours of a notice panel of one kind.
struct NoticeLook {
    ImU32 fill;
    ImU32 border;
    ImU32 title;
    ImU32 detail;
};
NoticeLook noticeLook(NoticeKind kind);

// The notice from run control (title, optional detail) in a panel of its kind's colours at `top`;
// returns the content top below it. Draws nothing and returns `top` when the title is empty. A
// non-empty `link` is drawn as a link after the title on the same line; `linkPressed` is set when
// it is pressed. The kind changes the colours only: every kind's panel has the same size and place.
float drawNoticePanel(ImDrawList* drawList, ImVec2 windowPos, float top, NoticeKind kind, const std::string& title,
                      const std::string& detail, float scale, const std::string& link = std::string(),
                      bool* linkPressed = nullptr);
