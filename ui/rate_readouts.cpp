#include "ui/rate_readouts.h"

#include <cstdio>

#include "ui/card.h"
#include "ui/font_scope.h"
#include "ui/palette.h"
#include "ui/target_rate.h"
#include "ui/theme_fonts.h"

namespace {

constexpr double HoldSeconds = 0.25;
constexpr float BadBelow = 0.7f;
constexpr float WarnBelow = 0.95f;

// Current-rate card.
constexpr float NumberTop = 40.0f;
constexpr float UnitGap = 12.0f;  // between the four-digit slot and "Hz"
constexpr float UnitAboveLineBottom = 8.0f;
constexpr float DigitSlots = 4.0f;  // one to four digits keep "Hz" in place
constexpr float CaptionTop = 142.0f;
constexpr int CaptionAlpha = 220;

// Statistics cards.
constexpr float AccentBarTop = 16.0f;
constexpr float AccentBarBottom = 88.0f;
constexpr float AccentBarWidth = 3.0f;
constexpr float AccentBarRounding = 2.0f;
constexpr int AccentBarAlpha = 200;
constexpr float StatTextX = 18.0f;
constexpr float StatLabelTop = 14.0f;
constexpr float StatValueTop = 60.0f;
constexpr float StatUnitGap = 24.0f;  // from the label column, past the value
constexpr float StatUnitTop = 73.0f;

struct StatisticsEntry {
    const char* label;
    ImU32 accent;
    float RateSnapshot::*value;
};

constexpr StatisticsEntry StatisticsEntries[3] = {
    {"最高", palette::Good, &RateSnapshot::maxHz},
    {"最低", palette::Warn, &RateSnapshot::minHz},
    {"平均", palette::Accent, &RateSnapshot::averageHz},
};

}  // namespace

void updateHeldRate(float& heldRateHz, double& heldAt, float currentHz, double now) {
    if (currentHz <= 0.0f) {
        heldRateHz = 0.0f;
        heldAt = -1.0;
    } else if (heldAt < 0.0 || now - heldAt >= HoldSeconds) {
        heldRateHz = currentHz;
        heldAt = now;
    }
}

float achievementOf(float heldRateHz, float targetHz) {
    return heldRateHz / targetHz;
}

bool isLive(RunState runState, float heldRateHz) {
    return runState == Running && heldRateHz > 0.0f;
}

ImU32 gradeColour(float achievement) {
    if (achievement < BadBelow) return palette::Bad;
    if (achievement < WarnBelow) return palette::Warn;
    return palette::Good;
}

CardRect currentRateDigitSlot(const CardRect& card) {
    float digitWidth = 0.0f;
    {
        // The number is drawn at 92 px even without its font (then in the current one), so it is
        // measured at 92 px in any case: a null font here only keeps the current font.
        ImGui::PushFont(DisplayFont, DisplaySizePx);
        digitWidth = ImGui::CalcTextSize("0").x;
        ImGui::PopFont();
    }
    ImVec2 unitSize;
    {
        FontScope font(HeadingFont, HeadingSizePx);
        unitSize = ImGui::CalcTextSize("Hz");
    }
    const float slot = DigitSlots * digitWidth;
    const float blockLeft = card.pos.x + (card.size.x - (slot + UnitGap + unitSize.x)) / 2.0f;
    return {ImVec2(blockLeft, card.pos.y + NumberTop), ImVec2(slot, DisplaySizePx)};
}

CardRect statisticValueArea(const CardRect& card) {
    return {ImVec2(card.pos.x + StatTextX, card.pos.y + StatValueTop), ImVec2(card.size.x - StatTextX, HeadingSizePx)};
}

void drawCurrentRateCard(ImDrawList* drawList, const CardRect& card, const RateSnapshot& stats, RunState runState,
                         float targetHz, DashboardState& state, double now) {
    updateHeldRate(state.heldRateHz, state.heldAt, stats.currentHz, now);
    const float achievement = achievementOf(state.heldRateHz, targetHz);
    const bool live = isLive(runState, state.heldRateHz);
    const float x = card.pos.x;
    const float y = card.pos.y;
    const float width = card.size.x;

    drawCard(drawList, card.pos, card.size, "当前回报率");

    char number[32];
    std::snprintf(number, sizeof number, "%.0f", state.heldRateHz);
    const ImU32 numberColour = live ? gradeColour(achievement) : palette::TextLabel;

    const CardRect slot = currentRateDigitSlot(card);
    float numberWidth = 0.0f;
    {
        // A null font here only keeps the current font (see currentRateDigitSlot).
        ImGui::PushFont(DisplayFont, DisplaySizePx);
        numberWidth = ImGui::CalcTextSize(number).x;
        ImGui::PopFont();
    }
    drawList->AddText(DisplayFont, DisplaySizePx, ImVec2(slot.pos.x + (slot.size.x - numberWidth) / 2.0f, slot.pos.y),
                      numberColour, number);
    {
        FontScope font(HeadingFont, HeadingSizePx);
        const ImVec2 unitSize = ImGui::CalcTextSize("Hz");
        drawList->AddText(ImVec2(slot.pos.x + slot.size.x + UnitGap,
                                 y + NumberTop + DisplaySizePx - unitSize.y - UnitAboveLineBottom),
                          palette::TextLabel, "Hz");
    }

    char caption[96];
    std::snprintf(caption, sizeof caption, "%s　·　达成 %.0f%%", targetLabel(targetHz).c_str(), achievement * 100.0f);
    {
        FontScope font(SmallFont, SmallSizePx);
        const float captionWidth = ImGui::CalcTextSize(caption).x;
        const ImU32 captionColour =
            live ? palette::withAlpha(gradeColour(achievement), CaptionAlpha) : palette::TextMuted;
        drawList->AddText(ImVec2(x + (width - captionWidth) / 2.0f, y + CaptionTop), captionColour, caption);
    }
}

void drawStatisticsCards(ImDrawList* drawList, const CardRect (&cards)[3], const RateSnapshot& stats) {
    for (int k = 0; k < 3; ++k) {
        const StatisticsEntry& entry = StatisticsEntries[k];
        const float x = cards[k].pos.x;
        const float y = cards[k].pos.y;
        drawCard(drawList, cards[k].pos, cards[k].size, nullptr);
        drawList->AddRectFilled(ImVec2(x, y + AccentBarTop), ImVec2(x + AccentBarWidth, y + AccentBarBottom),
                                palette::withAlpha(entry.accent, AccentBarAlpha), AccentBarRounding);
        {
            FontScope font(SmallFont, SmallSizePx);
            drawList->AddText(ImVec2(x + StatTextX, y + StatLabelTop), palette::TextLabel, entry.label);
        }
        char value[32];
        std::snprintf(value, sizeof value, "%.0f", stats.*entry.value);
        float valueWidth = 0.0f;
        {
            FontScope font(HeadingFont, HeadingSizePx);
            drawList->AddText(statisticValueArea(cards[k]).pos, palette::TextPrimary, value);
            valueWidth = ImGui::CalcTextSize(value).x;
        }
        {
            FontScope font(SmallFont, SmallSizePx);
            drawList->AddText(ImVec2(x + StatUnitGap + valueWidth, y + StatUnitTop), palette::TextMuted, "Hz");
        }
    }
}
