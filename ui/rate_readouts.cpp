/*
 * Turns the measured rate into a steadier held rate and draws it as the big number, next to three
 * statistics cards. takeRateReadout is the one step that changes state; the drawing functions read
 * its result, so number, percentage and colour within a frame come from the same held rate. Widths
 * are measured under the font that draws the text, which is why measuring and drawing sit in
 * matching font scopes.
 */
#include "ui/rate_readouts.h"

#include <cstdio>

#include "ui/card.h"
#include "ui/font_scope.h"
#include "ui/palette.h"
#include "ui/target_rate.h"
#include "ui/theme_fonts.h"

namespace {

// At most four changes of the number per second.
constexpr double kHoldSeconds = 0.25;
constexpr float kBadBelow = 0.7f;
constexpr float kWarnBelow = 0.95f;

// Current-rate card.
constexpr float kNumberTop = 40.0f;
constexpr float kUnitGap = 12.0f;  // between the four-digit slot and "Hz"
constexpr float kUnitAboveLineBottom = 8.0f;
constexpr float kDigitSlots = 4.0f;  // one to four digits keep "Hz" in place
constexpr float kCaptionTop = 142.0f;
constexpr int kCaptionAlpha = 220;

// Statistics cards.
constexpr float kAccentBarTop = 16.0f;
constexpr float kAccentBarBottom = 88.0f;
constexpr float kAccentBarWidth = 3.0f;
constexpr float kAccentBarRounding = 2.0f;
constexpr int kAccentBarAlpha = 200;
constexpr float kStatTextX = 18.0f;
constexpr float kStatLabelTop = 14.0f;
constexpr float kStatValueTop = 60.0f;
constexpr float kStatUnitGap = 24.0f;  // from the label column, past the value
constexpr float kStatUnitTop = 73.0f;

// The member pointer selects which figure of the snapshot a card shows, so one loop can draw all
// three cards.
struct StatisticsEntry {
    const char* label;
    ImU32 accent;
    float RateSnapshot::*value;
};

// The order is that of the cards from index 0 to 2, and the length has to match the loop in
// drawStatisticsCards.
constexpr StatisticsEntry kStatisticsEntries[3] = {
    {"最高", palette::Good, &RateSnapshot::maxHz},
    {"最低", palette::Warn, &RateSnapshot::minHz},
    {"平均", palette::Accent, &RateSnapshot::averageHz},
};

}  // namespace

// A negative heldAt means that nothing is held. With 1000 taken at 10.00 s, a 990 at 10.10 s is
// ignored and a 980 at 10.25 s is shown. A rate of 0 resets the time as well, so the first
// positive rate after a pause appears without waiting.
void updateHeldRate(float& heldRateHz, double& heldAt, float currentHz, double now) {
    if (currentHz <= 0.0f) {
        heldRateHz = 0.0f;
        heldAt = -1.0;
    } else if (heldAt < 0.0 || now - heldAt >= kHoldSeconds) {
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

// The comparisons are strict: 700 of 1000 is already Warn and 950 of 1000 already Good.
ImU32 gradeColour(float achievement) {
    if (achievement < kBadBelow) return palette::Bad;
    if (achievement < kWarnBelow) return palette::Warn;
    return palette::Good;
}

RateReadout takeRateReadout(DashboardState& state, float currentHz, RunState runState, float targetHz, double now) {
    // Has to run first, as the achievement and the live flag below are derived from the rate it
    // leaves in the state.
    updateHeldRate(state.heldRateHz, state.heldAt, currentHz, now);
    return {state.heldRateHz, targetHz, achievementOf(state.heldRateHz, targetHz), isLive(runState, state.heldRateHz)};
}

// Centres slot, gap and unit as one block. With 50 px digits, a 40 px unit and scale 1 the block
// is 200 + 12 + 40 = 252 px, which leaves 44 px on both sides of a 340 px card. The width of "0"
// stands for all digits, so the slot does not depend on the number shown.
CardRect currentRateDigitSlot(const CardRect& card, float scale) {
    float digitWidth = 0.0f;
    {
        // The number is drawn at 92 px (scaled) even without its font (then in the current one),
        // so it is measured at that size in any case: a null font here only keeps the current font.
        ImGui::PushFont(DisplayFont, kDisplaySizePx);
        digitWidth = ImGui::CalcTextSize("0").x;
        ImGui::PopFont();
    }
    ImVec2 unitSize;
    {
        FontScope font(HeadingFont, kHeadingSizePx);
        unitSize = ImGui::CalcTextSize("Hz");
    }
    const float slot = kDigitSlots * digitWidth;
    const float blockLeft = card.pos.x + (card.size.x - (slot + kUnitGap * scale + unitSize.x)) / 2.0f;
    return {ImVec2(blockLeft, card.pos.y + kNumberTop * scale), ImVec2(slot, kDisplaySizePx * scale)};
}

CardRect statisticValueArea(const CardRect& card, float scale) {
    return {ImVec2(card.pos.x + kStatTextX * scale, card.pos.y + kStatValueTop * scale),
            ImVec2(card.size.x - kStatTextX * scale, kHeadingSizePx * scale)};
}

void drawCurrentRateCard(ImDrawList* drawList, const CardRect& card, const RateReadout& readout, float scale) {
    const float x = card.pos.x;
    const float y = card.pos.y;
    const float width = card.size.x;

    drawCard(drawList, card.pos, card.size, "当前回报率", scale);

    char number[32];
    std::snprintf(number, sizeof number, "%.0f", readout.heldRateHz);
    // A rate that is still held after the test stopped stays readable but loses its grade colour.
    const ImU32 numberColour = readout.live ? gradeColour(readout.achievement) : palette::TextLabel;

    const CardRect slot = currentRateDigitSlot(card, scale);
    float numberWidth = 0.0f;
    {
        // A null font here only keeps the current font (see currentRateDigitSlot).
        ImGui::PushFont(DisplayFont, kDisplaySizePx);
        numberWidth = ImGui::CalcTextSize(number).x;
        ImGui::PopFont();
    }
    // Drawn through the draw list with an explicit size, which the fonts' scale does not reach.
    drawList->AddText(DisplayFont, kDisplaySizePx * scale,
                      ImVec2(slot.pos.x + (slot.size.x - numberWidth) / 2.0f, slot.pos.y), numberColour, number);
    {
        FontScope font(HeadingFont, kHeadingSizePx);
        const ImVec2 unitSize = ImGui::CalcTextSize("Hz");
        // The unit is placed from the bottom of the number's line upwards, so its own height has
        // to be subtracted.
        drawList->AddText(
            ImVec2(slot.pos.x + slot.size.x + kUnitGap * scale,
                   y + kNumberTop * scale + kDisplaySizePx * scale - unitSize.y - kUnitAboveLineBottom * scale),
            palette::TextLabel, "Hz");
    }

    char caption[96];
    // The temporary string from targetLabel lives until this call ends, so its pointer is valid
    // for the formatting. The percentage is not capped and exceeds 100 when the rate is above the
    // target.
    std::snprintf(caption, sizeof caption, "%s　·　达成 %.0f%%", targetLabel(readout.targetHz).c_str(),
                  readout.achievement * 100.0f);
    {
        FontScope font(SmallFont, kSmallSizePx);
        const float captionWidth = ImGui::CalcTextSize(caption).x;
        const ImU32 captionColour =
            readout.live ? palette::withAlpha(gradeColour(readout.achievement), kCaptionAlpha) : palette::TextMuted;
        drawList->AddText(ImVec2(x + (width - captionWidth) / 2.0f, y + kCaptionTop * scale), captionColour, caption);
    }
}

void drawStatisticsCards(ImDrawList* drawList, const CardRect (&cards)[3], const RateSnapshot& stats, float scale) {
    for (int k = 0; k < 3; ++k) {
        const StatisticsEntry& entry = kStatisticsEntries[k];
        const float x = cards[k].pos.x;
        const float y = cards[k].pos.y;
        // No title is passed because the label is drawn below, in the text column beside the
        // accent bar.
        drawCard(drawList, cards[k].pos, cards[k].size, nullptr, scale);
        drawList->AddRectFilled(ImVec2(x, y + kAccentBarTop * scale),
                                ImVec2(x + kAccentBarWidth * scale, y + kAccentBarBottom * scale),
                                palette::withAlpha(entry.accent, kAccentBarAlpha), kAccentBarRounding * scale);
        {
            FontScope font(SmallFont, kSmallSizePx);
            drawList->AddText(ImVec2(x + kStatTextX * scale, y + kStatLabelTop * scale), palette::TextLabel,
                              entry.label);
        }
        char value[32];
        // The member pointer is read from the entry first and then applied to stats.
        std::snprintf(value, sizeof value, "%.0f", stats.*entry.value);
        float valueWidth = 0.0f;
        {
            FontScope font(HeadingFont, kHeadingSizePx);
            drawList->AddText(statisticValueArea(cards[k], scale).pos, palette::TextPrimary, value);
            // Taken while the heading font is active, since the unit after it is drawn in the
            // small font and would measure differently.
            valueWidth = ImGui::CalcTextSize(value).x;
        }
        {
            FontScope font(SmallFont, kSmallSizePx);
            // The value starts at 18 px and the unit at 24 px plus the value's width, which leaves
            // 6 px between them at scale 1.
            drawList->AddText(ImVec2(x + kStatUnitGap * scale + valueWidth, y + kStatUnitTop * scale),
                              palette::TextMuted, "Hz");
        }
    }
}
