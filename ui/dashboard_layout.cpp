#include "ui/dashboard_layout.h"

#include <algorithm>

namespace {

// Header.
constexpr float Margin = 20.0f;
constexpr float TitleTop = 24.0f;
constexpr float VersionGap = 30.0f;  // from the title's left edge plus its width
constexpr float VersionTop = 26.0f;
constexpr float StatusGap = 52.0f;  // from the window edge plus title and version widths
constexpr float StatusDotOffset = 4.0f;
constexpr float StatusDotTop = 34.0f;
constexpr float StatusTextOffset = 16.0f;
constexpr float LinkTop = 24.0f;
constexpr float DeviceSelectorFromRight = 320.0f;
constexpr float DeviceSelectorTop = 20.0f;
constexpr float DeviceSelectorWidth = 300.0f;
constexpr float HeaderHeight = 66.0f;

// Notice panel.
constexpr float NoticePadX = 36.0f;  // 18 px each side
constexpr float NoticeTextX = 18.0f;
constexpr float NoticeTitleY = 9.0f;
constexpr float NoticeDetailGap = 11.0f;  // below the title line
constexpr float NoticeExtraWithDetail = 26.0f;
constexpr float NoticeExtraTitleOnly = 24.0f;
constexpr float NoticeSpacing = 14.0f;

// Grid.
constexpr float RightColumnWidth = 340.0f;
constexpr float ColumnGap = 16.0f;
constexpr float CardGap = 16.0f;
constexpr float SmallCardGap = 12.0f;
constexpr float BottomReserve = 84.0f;        // 64 px of bottom bar, 20 px of margin
constexpr float MinLeftWidth = 320.0f;        // at or below: no grid
constexpr float MinAvailableHeight = 120.0f;  // at or below: no grid
constexpr float CurrentRateHeight = 168.0f;
constexpr float StatisticsHeight = 104.0f;
constexpr float MinHistoryHeight = 120.0f;
constexpr float AchievementHeight = 196.0f;
constexpr float QualityHeight = 168.0f;
constexpr float MinDistributionHeight = 110.0f;

// Bottom bar.
constexpr float BottomBarFromBottom = 58.0f;
constexpr float ButtonWidth = 130.0f;
constexpr float ButtonHeight = 36.0f;
constexpr float ButtonPitch = 142.0f;
constexpr float ButtonGroupWidth = 414.0f;
constexpr float TargetSelectorFromRight = 170.0f;
constexpr float TargetSelectorTop = 2.0f;
constexpr float TargetSelectorWidth = 150.0f;
constexpr float HintTop = 10.0f;

}  // namespace

HeaderLayout layoutHeader(ImVec2 windowPos, ImVec2 windowSize, float titleWidth, float versionWidth, float linkWidth) {
    const float x = windowPos.x;
    const float y = windowPos.y;
    const float statusX = x + titleWidth + versionWidth + StatusGap;
    HeaderLayout layout;
    layout.title = ImVec2(x + Margin, y + TitleTop);
    layout.version = ImVec2(x + titleWidth + VersionGap, y + VersionTop);
    layout.statusCentre = ImVec2(statusX + StatusDotOffset, y + StatusDotTop);
    layout.statusText = ImVec2(statusX + StatusTextOffset, y + VersionTop);
    layout.link = ImVec2(x + (windowSize.x - linkWidth) / 2.0f, y + LinkTop);
    layout.deviceSelector = ImVec2(x + windowSize.x - DeviceSelectorFromRight, y + DeviceSelectorTop);
    layout.deviceSelectorWidth = DeviceSelectorWidth;
    layout.contentTop = y + HeaderHeight;
    return layout;
}

NoticeLayout layoutNotice(ImVec2 windowPos, float top, ImVec2 titleSize, bool hasDetail, ImVec2 detailSize) {
    const float detailWidth = hasDetail ? detailSize.x : 0.0f;
    const float extra = hasDetail ? detailSize.y + NoticeExtraWithDetail : NoticeExtraTitleOnly;
    NoticeLayout layout;
    layout.pos = ImVec2(windowPos.x + Margin, top);
    layout.size = ImVec2(std::max(titleSize.x, detailWidth) + NoticePadX, titleSize.y + extra);
    layout.title = ImVec2(layout.pos.x + NoticeTextX, layout.pos.y + NoticeTitleY);
    layout.detail = ImVec2(layout.pos.x + NoticeTextX, layout.pos.y + titleSize.y + NoticeDetailGap);
    layout.nextTop = top + layout.size.y + NoticeSpacing;
    return layout;
}

DashboardGrid layoutGrid(ImVec2 windowPos, ImVec2 windowSize, float top) {
    // Each sum is one constant, so that the float arithmetic is a single step per coordinate.
    constexpr float LeftWidthReserve = Margin + RightColumnWidth + ColumnGap + Margin;            // 396
    constexpr float RightColumnFromRight = Margin + RightColumnWidth;                             // 360
    constexpr float HistoryReserve = CurrentRateHeight + CardGap + StatisticsHeight + CardGap;    // 304
    constexpr float HistoryTop = CurrentRateHeight + CardGap;                                     // 184
    constexpr float StatisticsTop = CurrentRateHeight + CardGap + CardGap;                        // 200 + CH
    constexpr float DistributionReserve = AchievementHeight + CardGap + QualityHeight + CardGap;  // 396
    constexpr float DistributionTop = AchievementHeight + CardGap;                                // 212
    constexpr float QualityTop = AchievementHeight + CardGap + CardGap;                           // 228 + DH

    const float x = windowPos.x;
    const float leftWidth = windowSize.x - LeftWidthReserve;
    const float available = windowSize.y - (top - windowPos.y) - BottomReserve;
    DashboardGrid grid;
    if (leftWidth <= MinLeftWidth || available <= MinAvailableHeight) return grid;
    grid.visible = true;

    const float left = x + Margin;
    const float right = x + windowSize.x - RightColumnFromRight;
    const float historyHeight = std::max(MinHistoryHeight, available - HistoryReserve);
    grid.currentRate = {ImVec2(left, top), ImVec2(leftWidth, CurrentRateHeight)};
    grid.history = {ImVec2(left, top + HistoryTop), ImVec2(leftWidth, historyHeight)};
    const float statisticsTop = top + StatisticsTop + historyHeight;
    const float smallWidth = (leftWidth - 2.0f * SmallCardGap) / 3.0f;
    for (int k = 0; k < 3; ++k) {
        grid.statistics[k] = {ImVec2(left + static_cast<float>(k) * (smallWidth + SmallCardGap), statisticsTop),
                              ImVec2(smallWidth, StatisticsHeight)};
    }

    const float distributionHeight = std::max(MinDistributionHeight, available - DistributionReserve);
    grid.achievement = {ImVec2(right, top), ImVec2(RightColumnWidth, AchievementHeight)};
    grid.distribution = {ImVec2(right, top + DistributionTop), ImVec2(RightColumnWidth, distributionHeight)};
    grid.quality = {ImVec2(right, top + QualityTop + distributionHeight), ImVec2(RightColumnWidth, QualityHeight)};
    return grid;
}

BottomBarLayout layoutBottomBar(ImVec2 windowPos, ImVec2 windowSize) {
    const float barTop = windowPos.y + windowSize.y - BottomBarFromBottom;
    const float groupLeft = windowPos.x + (windowSize.x - ButtonGroupWidth) / 2.0f;
    BottomBarLayout layout;
    for (int k = 0; k < 3; ++k) layout.buttons[k] = ImVec2(groupLeft + static_cast<float>(k) * ButtonPitch, barTop);
    layout.buttonSize = ImVec2(ButtonWidth, ButtonHeight);
    layout.targetSelector = ImVec2(windowPos.x + windowSize.x - TargetSelectorFromRight, barTop + TargetSelectorTop);
    layout.targetSelectorWidth = TargetSelectorWidth;
    layout.hint = ImVec2(windowPos.x + Margin, barTop + HintTop);
    return layout;
}
