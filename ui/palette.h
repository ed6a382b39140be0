#pragma once

#include <imgui.h>

// The dashboard's colours, packed RGBA. Every card and text picks its colour from here, so the
// window keeps one look.
namespace palette {

constexpr ImU32 Background = IM_COL32(14, 15, 17, 255);
constexpr ImU32 CardFill = IM_COL32(24, 26, 30, 255);
constexpr ImU32 CardBorder = IM_COL32(42, 46, 53, 255);
constexpr ImU32 TextPrimary = IM_COL32(230, 234, 240, 255);
constexpr ImU32 TextLabel = IM_COL32(140, 148, 160, 255);
constexpr ImU32 TextMuted = IM_COL32(92, 99, 110, 255);
constexpr ImU32 Good = IM_COL32(46, 214, 110, 255);
constexpr ImU32 Warn = IM_COL32(255, 186, 56, 255);
constexpr ImU32 Bad = IM_COL32(255, 86, 86, 255);
constexpr ImU32 Accent = IM_COL32(0, 195, 255, 255);
constexpr ImU32 GaugeTrack = IM_COL32(38, 42, 50, 255);
constexpr ImU32 NoticeFill = IM_COL32(72, 22, 22, 235);
constexpr ImU32 NoticeBorder = IM_COL32(140, 50, 50, 255);
constexpr ImU32 NoticeText = IM_COL32(255, 158, 158, 255);
// The warning's panel, made from Warn as the error's is from Bad: the fill at about 28 % of the
// colour, the outline at 55 %, the title 43 % of the way to white.
constexpr ImU32 NoticeWarnFill = IM_COL32(72, 52, 16, 235);
constexpr ImU32 NoticeWarnBorder = IM_COL32(140, 102, 31, 255);
constexpr ImU32 NoticeWarnText = IM_COL32(255, 216, 142, 255);
// The information's panel is a card (CardFill) outlined in Accent at 55 %, its title in Accent.
constexpr ImU32 NoticeInfoBorder = IM_COL32(0, 107, 140, 255);

// Red, green and blue bytes of a colour.
struct Rgb {
    int r;
    int g;
    int b;
};
constexpr Rgb rgbOf(ImU32 colour) {
    return {static_cast<int>((colour >> IM_COL32_R_SHIFT) & 0xFF),
            static_cast<int>((colour >> IM_COL32_G_SHIFT) & 0xFF),
            static_cast<int>((colour >> IM_COL32_B_SHIFT) & 0xFF)};
}

// A colour as the 0..1 floats of the GUI style and the graphics device's clear.
constexpr ImVec4 asFloat4(ImU32 colour) {
    return ImVec4(static_cast<float>(rgbOf(colour).r) / 255.0f, static_cast<float>(rgbOf(colour).g) / 255.0f,
                  static_cast<float>(rgbOf(colour).b) / 255.0f,
                  static_cast<float>((colour >> IM_COL32_A_SHIFT) & 0xFF) / 255.0f);
}

// The colour with its alpha replaced (0..255).
constexpr ImU32 withAlpha(ImU32 colour, int alpha) {
    return (colour & ~IM_COL32_A_MASK) | (static_cast<ImU32>(alpha & 0xFF) << IM_COL32_A_SHIFT);
}

}  // namespace palette
