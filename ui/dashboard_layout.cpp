/*
 * Turns the window rectangle, measured text sizes and the display scale into screen positions for
 * the header, notice, card grid and bottom bar. Each function depends on its arguments and the
 * constants alone. The header's contentTop and the notice's nextTop are the tops for whatever
 * comes below them. The bottom bar is placed from the window's lower edge instead, and the grid
 * leaves room for it through kBottomReserve.
 */
#include "ui/dashboard_layout.h"

#include <algorithm>

namespace {

// Header.
constexpr float kMargin = 20.0f;
constexpr float kTitleTop = 24.0f;
// The title starts at the 20 px margin, so 30 leaves 10 px between its end and the version.
constexpr float kVersionGap = 30.0f;  // from the title's left edge plus its width
constexpr float kVersionTop = 26.0f;
// The version ends 30 px plus both widths from the window edge, so 52 leaves 22 px before the
// status.
constexpr float kStatusGap = 52.0f;  // from the window edge plus title and version widths
constexpr float kStatusDotOffset = 4.0f;
constexpr float kStatusDotTop = 34.0f;
constexpr float kStatusTextOffset = 16.0f;
constexpr float kLinkTop = 24.0f;
constexpr float kDeviceSelectorTop = 20.0f;
constexpr float kSelectorToLink = 16.0f;  // least room between a widened device selector and the link
constexpr float kHeaderHeight = 66.0f;
// The save link sits under the title, in the band between the device selector's frame (from
// y + 20, 32 px high) and the content (from y + 66), where nothing else is drawn at any window
// width: a 13 px line from y + 52 ends at y + 65.
constexpr float kSaveLinkTop = 52.0f;

// Notice panel.
constexpr float kNoticePadX = 36.0f;  // 18 px each side
constexpr float kNoticeTextX = 18.0f;
constexpr float kNoticeTitleY = 9.0f;
constexpr float kNoticeDetailGap = 11.0f;  // below the title line
constexpr float kNoticeExtraWithDetail = 26.0f;
constexpr float kNoticeExtraTitleOnly = 24.0f;
constexpr float kNoticeSpacing = 14.0f;

// Grid.
constexpr float kRightColumnWidth = 340.0f;
constexpr float kColumnGap = 16.0f;
constexpr float kCardGap = 16.0f;
constexpr float kSmallCardGap = 12.0f;
constexpr float kBottomReserve = kBottomBarHeight + 20.0f;  // the bottom bar and a margin
constexpr float kMinLeftWidth = 320.0f;                     // at or below: no grid
constexpr float kMinAvailableHeight = 120.0f;               // at or below: no grid
constexpr float kCurrentRateHeight = 168.0f;
constexpr float kStatisticsHeight = 104.0f;
constexpr float kMinHistoryHeight = 120.0f;
constexpr float kAchievementHeight = 196.0f;
constexpr float kQualityHeight = 168.0f;
constexpr float kMinDistributionHeight = 110.0f;

// Bottom bar.
constexpr float kBottomBarFromBottom = 58.0f;
constexpr float kButtonWidth = 130.0f;
constexpr float kButtonHeight = 36.0f;
// A pitch of 142 is a 130 px button and a 12 px gap; the group is 3 * 130 + 2 * 12 = 414. Change
// the three together or the buttons are no longer centred.
constexpr float kButtonPitch = 142.0f;
constexpr float kButtonGroupWidth = 414.0f;
constexpr float kTargetSelectorTop = 2.0f;
constexpr float kHintTop = 10.0f;

}  // namespace

HeaderLayout layoutHeader(ImVec2 windowPos, ImVec2 windowSize, float titleWidth, float versionWidth, float linkWidth,
                          float deviceSelectorWidth, float scale) {
    const float x = windowPos.x;
    const float y = windowPos.y;
    const float statusX = x + titleWidth + versionWidth + kStatusGap * scale;
    HeaderLayout layout;
    layout.title = ImVec2(x + kMargin * scale, y + kTitleTop * scale);
    layout.version = ImVec2(x + titleWidth + kVersionGap * scale, y + kVersionTop * scale);
    layout.statusCentre = ImVec2(statusX + kStatusDotOffset * scale, y + kStatusDotTop * scale);
    layout.statusText = ImVec2(statusX + kStatusTextOffset * scale, y + kVersionTop * scale);
    layout.link = ImVec2(x + (windowSize.x - linkWidth) / 2.0f, y + kLinkTop * scale);
    // Right-aligned to the margin, so a wider selector grows to the left.
    layout.deviceSelector =
        ImVec2(x + windowSize.x - (kMargin * scale + deviceSelectorWidth), y + kDeviceSelectorTop * scale);
    layout.deviceSelectorWidth = deviceSelectorWidth;
    layout.saveLink = ImVec2(x + kMargin * scale, y + kSaveLinkTop * scale);
    layout.contentTop = y + kHeaderHeight * scale;
    return layout;
}

// The base width has the last word, as cap may be below it, even negative, in a narrow window.
// With base 300, cap 520 and chrome 40, a 400 px text gives 440 and a 600 px text gives 520; with
// cap 250 the result is 300.
float selectorWidth(float baseWidth, float cap, float textWidth, float chrome) {
    return std::max(baseWidth, std::min(cap, textWidth + chrome));
}

// The link is centred, so its right end is half the window plus half its width. At scale 1 with a
// 200 px link, a 960 px window leaves 960 - 20 - 16 - 580 = 344, while at 1600 px the room is 664
// and the fixed maximum of 520 holds.
float deviceSelectorCap(ImVec2 windowSize, float linkWidth, float scale) {
    const float linkRight = (windowSize.x + linkWidth) / 2.0f;
    const float room = windowSize.x - kMargin * scale - kSelectorToLink * scale - linkRight;
    return std::min(kDeviceSelectorMaxWidth * scale, room);
}

// detailSize is ignored without a detail. At scale 1 a 20 px title alone makes a panel 44 px high;
// a 16 px detail makes it 20 + 16 + 26 = 62, and nextTop lies 14 px below the panel.
NoticeLayout layoutNotice(ImVec2 windowPos, float top, ImVec2 titleSize, bool hasDetail, ImVec2 detailSize,
                          float scale) {
    const float detailWidth = hasDetail ? detailSize.x : 0.0f;
    const float extra = hasDetail ? detailSize.y + kNoticeExtraWithDetail * scale : kNoticeExtraTitleOnly * scale;
    NoticeLayout layout;
    layout.pos = ImVec2(windowPos.x + kMargin * scale, top);
    layout.size = ImVec2(std::max(titleSize.x, detailWidth) + kNoticePadX * scale, titleSize.y + extra);
    layout.title = ImVec2(layout.pos.x + kNoticeTextX * scale, layout.pos.y + kNoticeTitleY * scale);
    layout.detail = ImVec2(layout.pos.x + kNoticeTextX * scale, layout.pos.y + titleSize.y + kNoticeDetailGap * scale);
    layout.nextTop = top + layout.size.y + kNoticeSpacing * scale;
    return layout;
}

// The left column takes the spare width, and in each column one card, history or distribution,
// takes the height the fixed cards leave. For a 960 by 656 window at the origin with top 66 and
// scale 1, available is 656 - 66 - 84 = 506: history gets 202, distribution 110, and both columns
// end at y = 572.
DashboardGrid layoutGrid(ImVec2 windowPos, ImVec2 windowSize, float top, float scale) {
    // Each sum is one constant, scaled as a whole, so that at scale 1 the float arithmetic is a
    // single step per coordinate.
    constexpr float kLeftWidthReserve = kMargin + kRightColumnWidth + kColumnGap + kMargin;            // 396
    constexpr float kRightColumnFromRight = kMargin + kRightColumnWidth;                               // 360
    constexpr float kHistoryReserve = kCurrentRateHeight + kCardGap + kStatisticsHeight + kCardGap;    // 304
    constexpr float kHistoryTop = kCurrentRateHeight + kCardGap;                                       // 184
    constexpr float kStatisticsTop = kCurrentRateHeight + kCardGap + kCardGap;                         // 200 + CH
    constexpr float kDistributionReserve = kAchievementHeight + kCardGap + kQualityHeight + kCardGap;  // 396
    constexpr float kDistributionTop = kAchievementHeight + kCardGap;                                  // 212
    constexpr float kQualityTop = kAchievementHeight + kCardGap + kCardGap;                            // 228 + DH

    const float x = windowPos.x;
    const float leftWidth = windowSize.x - kLeftWidthReserve * scale;
    const float available = windowSize.y - (top - windowPos.y) - kBottomReserve * scale;
    DashboardGrid grid;
    // Too small: visible stays false and the rectangles are left unset. At scale 1 a window 716 px
    // wide or less ends here.
    if (leftWidth <= kMinLeftWidth * scale || available <= kMinAvailableHeight * scale) return grid;
    grid.visible = true;

    const float left = x + kMargin * scale;
    const float right = x + windowSize.x - kRightColumnFromRight * scale;
    const float rightWidth = kRightColumnWidth * scale;
    // Below 304 + 120 = 424 px of available height the minimum applies and the column runs into
    // the bottom reserve.
    const float historyHeight = std::max(kMinHistoryHeight * scale, available - kHistoryReserve * scale);
    grid.currentRate = {ImVec2(left, top), ImVec2(leftWidth, kCurrentRateHeight * scale)};
    grid.history = {ImVec2(left, top + kHistoryTop * scale), ImVec2(leftWidth, historyHeight)};
    const float statisticsTop = top + kStatisticsTop * scale + historyHeight;
    const float smallGap = kSmallCardGap * scale;
    // Three cards share two gaps: a left column of 564 px gives (564 - 24) / 3 = 180 each.
    const float smallWidth = (leftWidth - 2.0f * smallGap) / 3.0f;
    for (int k = 0; k < 3; ++k) {
        grid.statistics[k] = {ImVec2(left + static_cast<float>(k) * (smallWidth + smallGap), statisticsTop),
                              ImVec2(smallWidth, kStatisticsHeight * scale)};
    }

    // The right column needs more height: its minimum applies once available drops below 396 + 110
    // = 506.
    const float distributionHeight = std::max(kMinDistributionHeight * scale, available - kDistributionReserve * scale);
    grid.achievement = {ImVec2(right, top), ImVec2(rightWidth, kAchievementHeight * scale)};
    grid.distribution = {ImVec2(right, top + kDistributionTop * scale), ImVec2(rightWidth, distributionHeight)};
    grid.quality = {ImVec2(right, top + kQualityTop * scale + distributionHeight),
                    ImVec2(rightWidth, kQualityHeight * scale)};
    return grid;
}

// At scale 1 the 36 px buttons start 58 px above the window's bottom and end 22 px above it. In a
// 960 px window the group starts at 273, so the buttons lie at 273, 415 and 557.
BottomBarLayout layoutBottomBar(ImVec2 windowPos, ImVec2 windowSize, float targetSelectorWidth, float scale) {
    const float barTop = windowPos.y + windowSize.y - kBottomBarFromBottom * scale;
    const float groupLeft = windowPos.x + (windowSize.x - kButtonGroupWidth * scale) / 2.0f;
    BottomBarLayout layout;
    for (int k = 0; k < 3; ++k)
        layout.buttons[k] = ImVec2(groupLeft + static_cast<float>(k) * (kButtonPitch * scale), barTop);
    layout.buttonSize = ImVec2(kButtonWidth * scale, kButtonHeight * scale);
    // The right edge stays at the margin, so a wider selector grows towards the buttons.
    layout.targetSelector = ImVec2(windowPos.x + windowSize.x - (kMargin * scale + targetSelectorWidth),
                                   barTop + kTargetSelectorTop * scale);
    layout.targetSelectorWidth = targetSelectorWidth;
    layout.hint = ImVec2(windowPos.x + kMargin * scale, barTop + kHintTop * scale);
    return layout;
}
