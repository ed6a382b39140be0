/*
 * Judges the signal in five rows of label, value and colour, and draws them as a table.
 * qualityRows and verdictRow decide texts and colours from the figures without drawing, and
 * drawSignalQuality just places the results. A figure that is not available reads "--" in the
 * muted colour. The fifth row also has a tooltip, whose hover area is computed from the same row
 * constants as the text.
 */
#include "ui/signal_quality.h"

#include <cstdio>

#include "ui/card.h"
#include "ui/font_scope.h"
#include "ui/palette.h"
#include "ui/theme_fonts.h"

namespace {

constexpr float kJitterWarnShare = 0.1f;     // of the base interval, strictly above
constexpr float kAbnormalWarnShare = 0.02f;  // strictly above
constexpr float kStableGood = 0.95f;         // at or above
constexpr float kStableWarn = 0.8f;          // at or above
constexpr double kMissedBadShare = 0.001;    // of the reports, strictly above
constexpr double kLateWarnShare = 0.05;      // of the reports, strictly above
constexpr float kTooltipWidthEm = 24.0f;

constexpr float kRowTop = 40.0f;
// At scale 1 the five rows start at 40, 66.5, 93, 119.5 and 146 px below the card's top.
constexpr float kRowPitch = 26.5f;
constexpr float kLabelX = 14.0f;
// Counted from the card's left edge, so a different card width does not move the value column.
constexpr float kValueRight = 326.0f;
constexpr float kValueRaise = 3.0f;

// The pattern must consume exactly one double. Results longer than 63 bytes are cut.
std::string format(const char* pattern, double a) {
    char text[64];
    std::snprintf(text, sizeof text, pattern, a);
    return text;
}

}  // namespace

std::array<QualityRow, 4> qualityRows(const RateSnapshot& stats) {
    // Stricter than the test for showing the base interval: a median alone gives that row its
    // number, but it stays muted until the statistics are valid too.
    const bool valid = stats.medianIntervalUs > 0.0f && stats.statsValid;
    std::array<QualityRow, 4> rows;

    rows[0].label = "基准间隔";
    if (stats.medianIntervalUs > 0.0f) {
        char text[64];
        std::snprintf(text, sizeof text, "%.3f ms  (%.0f Hz)", stats.medianIntervalUs / 1000.0f, stats.baseRateHz);
        rows[0].value = text;
    } else {
        rows[0].value = "--";
    }
    rows[0].colour = valid ? palette::TextPrimary : palette::TextMuted;

    rows[1].label = "抖动";
    // Jitter likewise appears as soon as it is positive, whether or not the statistics are valid;
    // validity affects just its colour.
    rows[1].value = stats.jitterUs > 0.0f ? format("±%.3f ms", stats.jitterUs / 1000.0f) : "--";
    rows[1].colour = !valid                                                       ? palette::TextMuted
                     : stats.jitterUs > kJitterWarnShare * stats.medianIntervalUs ? palette::Warn
                                                                                  : palette::TextPrimary;

    rows[2].label = "异常间隔";
    if (valid) {
        char text[64];
        // The ratio is a fraction, so 0.0213 reads "2.13%" and is over the 0.02 limit.
        std::snprintf(text, sizeof text, "%.2f%%  (%d)", stats.abnormalRatio * 100.0f, stats.abnormalCount);
        rows[2].value = text;
        rows[2].colour = stats.abnormalRatio > kAbnormalWarnShare ? palette::Warn : palette::TextPrimary;
    } else {
        rows[2].value = "--";
        rows[2].colour = palette::TextMuted;
    }

    rows[3].label = "稳定性";
    if (valid) {
        rows[3].value = format("%.1f%%", stats.quality * 100.0f);
        // The colour follows the unrounded figure: 0.9496 is shown as "95.0%" and is still Warn.
        rows[3].colour = stats.quality >= kStableGood   ? palette::Good
                         : stats.quality >= kStableWarn ? palette::Warn
                                                        : palette::Bad;
    } else {
        rows[3].value = "--";
        rows[3].colour = palette::TextMuted;
    }
    return rows;
}

const char* const kVerdictTooltip =
    "漏报：鼠标没有发出的报告。迟到：鼠标按时发出、电脑处理较晚的报告（通常由系统负载引起，不是鼠标的问题）。";

QualityRow verdictRow(const LiveVerdict& verdict) {
    QualityRow row;
    row.label = "漏报 / 迟到";
    // With no reports both limits below would be 0, and a single missed report would already turn
    // the row Bad.
    if (!verdict.known || verdict.reports <= 0) {
        row.value = "--";
        row.colour = palette::TextMuted;
        return row;
    }
    char text[64];
    // The casts make the arguments match %lld whatever integer type the counters have.
    std::snprintf(text, sizeof text, "%lld / %lld", static_cast<long long>(verdict.missedReports),
                  static_cast<long long>(verdict.lateReports));
    row.value = text;
    const double reports = static_cast<double>(verdict.reports);
    // Missed reports are tested first, so Bad wins when both limits are exceeded. Out of 10000
    // reports, 10 missed and 500 late still read as normal; 11 missed turn the row Bad, 501 late
    // turn it Warn.
    if (static_cast<double>(verdict.missedReports) > kMissedBadShare * reports) {
        row.colour = palette::Bad;
    } else if (static_cast<double>(verdict.lateReports) > kLateWarnShare * reports) {
        row.colour = palette::Warn;
    } else {
        row.colour = palette::TextPrimary;
    }
    return row;
}

void drawSignalQuality(ImDrawList* drawList, const CardRect& card, const RateSnapshot& stats, float scale,
                       const LiveVerdict& verdict) {
    drawCard(drawList, card.pos, card.size, "信号质量", scale);
    const std::array<QualityRow, 4> specified = qualityRows(stats);
    const std::array<QualityRow, 5> rows = {specified[0], specified[1], specified[2], specified[3],
                                            verdictRow(verdict)};
    for (int k = 0; k < 5; ++k) {
        const float rowY = card.pos.y + kRowTop * scale + kRowPitch * scale * static_cast<float>(k);
        {
            FontScope font(SmallFont, kSmallSizePx);
            drawList->AddText(ImVec2(card.pos.x + kLabelX * scale, rowY), palette::TextLabel, rows[k].label);
        }
        {
            FontScope font(BodyFont, kBodySizePx);
            const char* value = rows[k].value.c_str();
            // Values are right-aligned, so the width is measured under the font that draws them.
            const float width = ImGui::CalcTextSize(value).x;
            drawList->AddText(ImVec2(card.pos.x + kValueRight * scale - width, rowY - kValueRaise * scale),
                              rows[k].colour, value);
        }
    }

    // The fifth row explains itself on hover: the whole row, label to value.
    const float rowY = card.pos.y + (kRowTop + kRowPitch * 4.0f) * scale;
    const ImVec2 rowMin(card.pos.x + kLabelX * scale, rowY - kValueRaise * scale);
    const ImVec2 rowMax(card.pos.x + kValueRight * scale, rowY + kBodySizePx * scale);
    // The row is plain draw-list text and no ImGui item, so hovering is tested by rectangle.
    // Passing false ignores the clip rectangle, and the window test keeps the tooltip away while
    // another window covers the card.
    if (ImGui::IsMouseHoveringRect(rowMin, rowMax, false) && ImGui::IsWindowHovered()) {
        FontScope font(BodyFont, kBodySizePx);
        ImGui::BeginTooltip();
        // The wrap width is 24 times the current font size, so the line breaks keep their
        // proportion when the font grows.
        ImGui::PushTextWrapPos(ImGui::GetFontSize() * kTooltipWidthEm);
        // Unformatted, so a percent sign in the text would not be taken as a format code.
        ImGui::TextUnformatted(kVerdictTooltip);
        ImGui::PopTextWrapPos();
        ImGui::EndTooltip();
    }
}
