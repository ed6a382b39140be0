// The dashboard's pure rules: target choice, chart scale, held rate, grades, quality rows,
// histogram colours and labels.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ui/achievement_gauge.h"
#include "ui/control_bar.h"
#include "ui/dashboard_header.h"
#include "ui/history_chart.h"
#include "ui/interval_histogram.h"
#include "ui/palette.h"
#include "ui/rate_readouts.h"
#include "ui/signal_quality.h"
#include "ui/target_rate.h"

namespace {

// The index is turned back into a rate before comparing, so the expectations do not depend on the
// order of the table.
TEST(TargetChoice, NearestRateWithTheLowerWinningATie) {
    struct Case {
        float baseRateHz;
        float expectedHz;
    };
    // Distance is the plain difference in hertz, not a ratio: 750 is 250 away from both 500 and
    // 1000, and the lower one wins. Rates outside the table land on its ends, so 90 gives 125 and
    // 20000 gives 8000.
    const Case cases[] = {
        {750.0f, 500.0f},  // equally far from 500 and 1000
        {1900.0f, 2000.0f},  {90.0f, 125.0f},  {1000.0f, 1000.0f},
        {700.0f, 500.0f},    {187.5f, 125.0f},  // tie between 125 and 250
        {6000.0f, 4000.0f},                     // tie between 4000 and 8000
        {20000.0f, 8000.0f}, {251.0f, 250.0f},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(targetRateHz(nearestTargetIndex(c.baseRateHz)), c.expectedHz) << "base rate " << c.baseRateHz;
    }
}

TEST(TargetChoice, FollowsTheBaseRateUntilPickedAndKeepsItWithoutOne) {
    // The arguments are the current index, whether the user picked it, and the base rate.
    // Unpicked, index 3 gives way to index 2, the 500 Hz entry nearest to 750.
    EXPECT_EQ(automaticTargetIndex(3, false, 750.0f), 2);
    EXPECT_EQ(automaticTargetIndex(5, false, 0.0f), 5);  // no base rate: keeps
    // A negative rate counts as no rate, just like zero, and must not pull the target down to 125
    // Hz.
    EXPECT_EQ(automaticTargetIndex(1, false, -3.0f), 1);
    EXPECT_EQ(automaticTargetIndex(5, true, 1000.0f), 5);  // picked: sticks
    EXPECT_EQ(automaticTargetIndex(0, true, 8000.0f), 0);
}

TEST(TargetChoice, LabelNamesEveryRateInWholeHertz) {
    // The array takes its size from kTargetRateCount, so a rate added to the table without a label
    // here leaves a null entry.
    const char* const expected[kTargetRateCount] = {"目标 125 Hz",  "目标 250 Hz",  "目标 500 Hz", "目标 1000 Hz",
                                                    "目标 2000 Hz", "目标 4000 Hz", "目标 8000 Hz"};
    for (int32_t i = 0; i < kTargetRateCount; ++i) EXPECT_EQ(targetLabel(TargetRates[i]), expected[i]);
}

TEST(ChartScale, TopAndStepFromTargetAndSamples) {
    struct Case {
        const char* name;
        float targetHz;
        std::vector<float> history;
        float top;
        float step;
        std::vector<float> lines;
    };
    // The expected tops agree with the larger of 1.2 times the target and 1.1 times the highest
    // sample, rounded up to a full hundred. For 125 Hz that is 150, hence 200; for a 1091 Hz
    // sample it is 1200.1, hence 1300. The steps are about a quarter of the top in full hundreds:
    // 3300 / 4 = 825 becomes 800.
    const Case cases[] = {
        {"1000 Hz, samples below 1090", 1000.0f, {980.0f, 1089.0f, 1000.0f}, 1200.0f, 300.0f, {0, 300, 600, 900, 1200}},
        {"125 Hz, nothing above 136", 125.0f, {120.0f, 136.0f}, 200.0f, 100.0f, {0, 100, 200}},
        {"1000 Hz with one 3000 Hz sample", 1000.0f, {1000.0f, 3000.0f}, 3300.0f, 800.0f, {0, 800, 1600, 2400, 3200}},
        {"8000 Hz up to 8500", 8000.0f, {7900.0f, 8500.0f}, 9600.0f, 2400.0f, {0, 2400, 4800, 7200, 9600}},
        {"empty history", 1000.0f, {}, 1200.0f, 300.0f, {0, 300, 600, 900, 1200}},
        {"1000 Hz with a 1091 Hz sample", 1000.0f, {1091.0f}, 1300.0f, 300.0f, {0, 300, 600, 900, 1200}},
    };
    for (const Case& c : cases) {
        const ChartScale scale = chartScale(c.history, c.targetHz);
        EXPECT_EQ(scale.top, c.top) << c.name;
        EXPECT_EQ(scale.step, c.step) << c.name;
        // The last grid line need not coincide with the top: a top of 3300 with step 800 ends at
        // 3200, since a further line would lie outside the plot.
        EXPECT_EQ(gridValues(scale), c.lines) << c.name;
    }
}

TEST(ChartScale, ValuesMapOntoThePlotAndStickToTheTop) {
    const PlotRect plot{ImVec2(52.0f, 100.0f), ImVec2(500.0f, 300.0f)};
    // Screen y grows downwards, so zero sits at the plot's max.y and the top value at its min.y. A
    // sample above the top is drawn on the upper edge instead of leaving the plot.
    EXPECT_EQ(valueToY(0.0f, 1200.0f, plot), 300.0f);
    EXPECT_EQ(valueToY(1200.0f, 1200.0f, plot), 100.0f);
    EXPECT_EQ(valueToY(600.0f, 1200.0f, plot), 200.0f);
    EXPECT_EQ(valueToY(5000.0f, 1200.0f, plot), 100.0f);
}

TEST(HeldRate, HoldsForAQuarterSecondAndDropsToZeroAtOnce) {
    float held = 0.0f;
    // The caller owns both the held value and its time, and the function updates them in place. A
    // time of -1 means nothing is held.
    double at = -1.0;
    updateHeldRate(held, at, 990.0f, 10.0);
    EXPECT_EQ(held, 990.0f);
    EXPECT_EQ(at, 10.0);
    updateHeldRate(held, at, 1010.0f, 10.1);
    EXPECT_EQ(held, 990.0f);  // still held
    updateHeldRate(held, at, 1005.0f, 10.2499);
    EXPECT_EQ(held, 990.0f);
    // This also proves that the refused update at 10.1 left the time alone: had it moved, only
    // 0.15 s would have passed here. 10.0 and 10.25 are exact in binary, so the difference is
    // exactly the limit.
    updateHeldRate(held, at, 1010.0f, 10.25);
    EXPECT_EQ(held, 1010.0f);  // exactly 0.25 s later: taken
    EXPECT_EQ(at, 10.25);
    // Zero skips the hold, only 0.01 s after the last change, and clears the time so that the next
    // rate is not held back either.
    updateHeldRate(held, at, 0.0f, 10.26);
    EXPECT_EQ(held, 0.0f);  // a stopped stream shows 0 in the same frame
    EXPECT_EQ(at, -1.0);
    updateHeldRate(held, at, 500.0f, 10.27);
    EXPECT_EQ(held, 500.0f);  // nothing held: taken at once
    updateHeldRate(held, at, 500.0f, 10.27);
    EXPECT_EQ(held, 500.0f);  // a second evaluation in the same frame changes nothing
    EXPECT_EQ(at, 10.27);
}

TEST(GradeColour, LimitsBelongToTheUpperGrade) {
    struct Case {
        float achievement;
        ImU32 colour;
    };
    // Each limit is given both as a literal and as a quotient, because a real achievement comes
    // from a division. The comparison has to be made in float: 0.7f is slightly below the double
    // 0.7 and would otherwise fall into the lower grade.
    const Case cases[] = {
        {0.0f, palette::Bad},
        {699.9f / 1000.0f, palette::Bad},
        {0.7f, palette::Warn},
        {700.0f / 1000.0f, palette::Warn},
        {0.9499f, palette::Warn},
        {0.95f, palette::Good},
        {950.0f / 1000.0f, palette::Good},
        {1.05f, palette::Good},
    };
    for (const Case& c : cases) EXPECT_EQ(gradeColour(c.achievement), c.colour) << c.achievement;
}

TEST(Readouts, LiveOnlyWhileRunningWithARate) {
    // Both conditions are needed: a running test without a rate is not live, and neither is a
    // paused one that still carries its last rate.
    EXPECT_TRUE(isLive(Running, 1.0f));
    EXPECT_FALSE(isLive(Running, 0.0f));
    EXPECT_FALSE(isLive(Paused, 1000.0f));
    EXPECT_FALSE(isLive(Idle, 1000.0f));
    EXPECT_EQ(achievementOf(700.0f, 1000.0f), 0.7f);
}

TEST(Gauge, FillIsCappedAndThePercentageShrinksToFit) {
    EXPECT_EQ(gaugeFill(0.7f), 0.7f);
    EXPECT_EQ(gaugeFill(1.05f), 1.0f);
    // The size passed in is the text measured at the full 38 px. Up to 84 px of width it stays at
    // 38; beyond that it scales by 84 / width, so 168 gives 19. For 840 the result would be 3.8,
    // and the floor of 15 applies.
    EXPECT_EQ(percentageSizePx(ImVec2(80.0f, 38.0f), 1.0f), 38.0f);
    EXPECT_EQ(percentageSizePx(ImVec2(84.0f, 84.0f), 1.0f), 38.0f);
    EXPECT_EQ(percentageSizePx(ImVec2(168.0f, 38.0f), 1.0f), 19.0f);  // half as wide fits at half size
    EXPECT_EQ(percentageSizePx(ImVec2(840.0f, 38.0f), 1.0f), 15.0f);  // never below 15 px
    // An empty measurement must not divide by zero; it keeps the full size.
    EXPECT_EQ(percentageSizePx(ImVec2(0.0f, 0.0f), 1.0f), 38.0f);
}

// The base rate is derived from the median so that the two cannot contradict each other: 1000 us
// gives 1000 Hz and 125 us gives 8000 Hz. A median of zero gives a rate of zero. The abnormal
// count is fixed at 7, which is the (7) in the expected texts.
RateSnapshot analysed(float medianUs, float jitterUs, float abnormalRatio, float quality, bool valid) {
    RateSnapshot s;
    s.statsValid = valid;
    s.medianIntervalUs = medianUs;
    s.baseRateHz = medianUs > 0.0f ? 1000000.0f / medianUs : 0.0f;
    s.jitterUs = jitterUs;
    s.abnormalRatio = abnormalRatio;
    s.abnormalCount = 7;
    s.quality = quality;
    return s;
}

TEST(SignalQuality, TextsAndColoursAtTheirLimits) {
    struct Case {
        const char* name;
        RateSnapshot stats;
        std::string values[4];
        ImU32 colours[4];
    };
    using namespace palette;
    // Colours are chosen from the raw values, not from the rounded text: 0.9499 prints as 95.0%
    // but is still Warn, and 0.7999 prints as 80.0% but is Bad. Jitter turns Warn above a tenth of
    // the base interval and the abnormal share above 2%, with the limits themselves still normal.
    // Without valid statistics the interval and jitter keep their texts but are muted, and the
    // other two rows show dashes.
    const Case cases[] = {
        {"after a reset", RateSnapshot(), {"--", "--", "--", "--"}, {TextMuted, TextMuted, TextMuted, TextMuted}},
        {"1000 Hz, jitter 120 us",
         analysed(1000.0f, 120.0f, 0.02f, 0.95f, true),
         {"1.000 ms  (1000 Hz)", "±0.120 ms", "2.00%  (7)", "95.0%"},
         {TextPrimary, Warn, TextPrimary, Good}},
        {"jitter exactly a tenth",
         analysed(1000.0f, 100.0f, 0.0201f, 0.9499f, true),
         {"1.000 ms  (1000 Hz)", "±0.100 ms", "2.01%  (7)", "95.0%"},
         {TextPrimary, TextPrimary, Warn, Warn}},
        {"stability 0.8",
         analysed(1000.0f, 5.0f, 0.0f, 0.8f, true),
         {"1.000 ms  (1000 Hz)", "±0.005 ms", "0.00%  (7)", "80.0%"},
         {TextPrimary, TextPrimary, TextPrimary, Warn}},
        {"stability 0.7999",
         analysed(1000.0f, 5.0f, 0.0f, 0.7999f, true),
         {"1.000 ms  (1000 Hz)", "±0.005 ms", "0.00%  (7)", "80.0%"},
         {TextPrimary, TextPrimary, TextPrimary, Bad}},
        {"analysed but statistics not valid",
         analysed(125.0f, 150.0f, 0.5f, 0.1f, false),
         {"0.125 ms  (8000 Hz)", "±0.150 ms", "--", "--"},
         {TextMuted, TextMuted, TextMuted, TextMuted}},
        {"valid, no jitter",
         analysed(1000.0f, 0.0f, 0.0f, 1.0f, true),
         {"1.000 ms  (1000 Hz)", "--", "0.00%  (7)", "100.0%"},
         {TextPrimary, TextPrimary, TextPrimary, Good}},
    };
    const char* labels[4] = {"基准间隔", "抖动", "异常间隔", "稳定性"};
    for (const Case& c : cases) {
        const auto rows = qualityRows(c.stats);
        for (int k = 0; k < 4; ++k) {
            // Labels are compared by content, since equal string literals need not share an
            // address.
            EXPECT_STREQ(rows[k].label, labels[k]);
            EXPECT_EQ(rows[k].value, c.values[k]) << c.name << " row " << k;
            EXPECT_EQ(rows[k].colour, c.colours[k]) << c.name << " row " << k;
        }
    }
}

TEST(IntervalHistogram, BarsTurnAmberFromTheAbnormalLimit) {
    // The limit is one and a half times the base interval, expressed in bins: 1.5 * 1000 / 100 =
    // 15. The bar at index 15 itself is already amber.
    const float limit = abnormalLimitBins(1000.0f, 100.0f);  // a 1000 Hz mouse
    EXPECT_EQ(limit, 15.0f);
    for (int bin = 0; bin < 25; ++bin) {
        const ImU32 expected = palette::withAlpha(bin < 15 ? palette::Accent : palette::Warn, 220);
        EXPECT_EQ(histogramBarColour(bin, limit), expected) << "bin " << bin;
    }
    // A fractional limit is compared with the bin's index: bin 2 starts below 2.5 and stays in the
    // accent colour although the limit falls inside it.
    EXPECT_EQ(histogramBarColour(2, 2.5f), palette::withAlpha(palette::Accent, 220));
    EXPECT_EQ(histogramBarColour(3, 2.5f), palette::withAlpha(palette::Warn, 220));
}

TEST(IntervalHistogram, LabelTextsAndClamping) {
    // Zero is written without a unit; other values are converted from microseconds to milliseconds
    // with two decimals.
    EXPECT_EQ(intervalLabel(0.0f), "0");
    EXPECT_EQ(intervalLabel(1000.0f), "1.00ms");
    EXPECT_EQ(intervalLabel(2000.0f), "2.00ms");
    EXPECT_EQ(intervalLabel(1250.0f), "1.25ms");
    struct Case {
        float centre, width, x0, x1, left;
    };
    // The right bound has to be applied before the left one. A 400 px label would first be moved
    // to 328 - 400 = -72 and then back to 12, so its beginning stays readable.
    const Case cases[] = {
        {100.0f, 40.0f, 12.0f, 328.0f, 80.0f},   // room on both sides: centred
        {12.0f, 40.0f, 12.0f, 328.0f, 12.0f},    // at the left edge: starts at x0
        {320.0f, 40.0f, 12.0f, 328.0f, 288.0f},  // would overhang the right edge: ends at x1
        {20.0f, 400.0f, 12.0f, 328.0f, 12.0f},   // wider than the plot: the left bound wins
    };
    for (const Case& c : cases) EXPECT_EQ(clampLabelLeft(c.centre, c.width, c.x0, c.x1), c.left) << c.centre;
}

TEST(IntervalHistogram, BarGeometry) {
    const ImVec2 plotMin(12.0f, 40.0f), plotMax(262.0f, 140.0f);  // 250 px: 10 px per bin of 25
    // Bin 0 covers x 12 to 22, and 1 px is left free on each side so that neighbouring bars stay
    // apart.
    const BarRect tallest = histogramBarRect(0, 25, 50.0f, 50.0f, plotMin, plotMax, 1.0f);
    EXPECT_EQ(tallest.min.x, 13.0f);
    EXPECT_EQ(tallest.max.x, 21.0f);
    EXPECT_EQ(tallest.min.y, 40.0f);  // the peak reaches the top of the plot
    EXPECT_EQ(tallest.max.y, 140.0f);
    // Half the peak count gives half the plot height: 140 - 50 = 90.
    const BarRect half = histogramBarRect(10, 25, 25.0f, 50.0f, plotMin, plotMax, 1.0f);
    EXPECT_EQ(half.min.x, 113.0f);
    EXPECT_EQ(half.min.y, 90.0f);
    // One count against a peak of 100000 would be 0.001 px high. The minimum keeps rare intervals
    // visible, which matters because outliers are what the chart is read for.
    const BarRect tiny = histogramBarRect(24, 25, 1.0f, 100000.0f, plotMin, plotMax, 1.0f);
    EXPECT_EQ(tiny.min.y, 139.0f);  // at least 1 px high
    EXPECT_EQ(tiny.max.x, 261.0f);
}

TEST(Header, RunStatusAndDot) {
    EXPECT_STREQ(runStatus(Idle).text, "未开始");
    EXPECT_EQ(runStatus(Idle).colour, palette::TextMuted);
    EXPECT_STREQ(runStatus(Running).text, "测试中");
    EXPECT_EQ(runStatus(Running).colour, palette::Good);
    EXPECT_STREQ(runStatus(Paused).text, "已暂停");
    EXPECT_EQ(runStatus(Paused).colour, palette::Warn);
    // A value without a text of its own falls back to the idle text instead of returning null.
    EXPECT_STREQ(runStatus(static_cast<RunState>(7)).text, "未开始");
    EXPECT_EQ(statusDotRadius(Idle, 0.5f), 3.5f);
    EXPECT_EQ(statusDotRadius(Paused, 0.5f), 3.5f);
    const float pi = 3.14159265f;
    // While running, the phase is three times the second argument, so pi / 6 is the maximum of the
    // sine and pi / 2 its minimum. The dot pulses between its full radius and half of it; in the
    // other two states it stays still.
    EXPECT_NEAR(statusDotRadius(Running, pi / 6.0f), 3.5f, 1e-5f);   // sin(pi/2) = 1
    EXPECT_NEAR(statusDotRadius(Running, pi / 2.0f), 1.75f, 1e-5f);  // sin(3pi/2) = -1
}

TEST(Header, DeviceTexts) {
    MouseDevice good;
    good.product = "Acme Mouse";
    good.transport = "USB";
    good.openable = true;
    // A copy that differs in one flag only, so any difference between the texts comes from
    // openable.
    MouseDevice closed = good;
    closed.openable = false;
    const std::vector<MouseDevice> devices = {good, closed};
    EXPECT_EQ(devicePreview(devices, 0), displayLabel(good));
    EXPECT_EQ(devicePreview(devices, 1), displayLabel(closed) + "（无法打开）");
    // An index of -1, one past the end, or 0 in an empty list all give the no-device text, so
    // callers need not check the selection first.
    EXPECT_EQ(devicePreview(devices, -1), "未检测到鼠标设备");
    EXPECT_EQ(devicePreview(devices, 2), "未检测到鼠标设备");
    EXPECT_EQ(devicePreview({}, 0), "未检测到鼠标设备");
    EXPECT_EQ(deviceEntryLabel(good), displayLabel(good));
    // The list entry puts three spaces before the suffix where the preview has none, so the two
    // texts are not interchangeable.
    EXPECT_EQ(deviceEntryLabel(closed), displayLabel(closed) + "   （无法打开）");
}

TEST(Header, DeviceLinkInEntriesAndTooltipNotInThePreview) {
    MouseDevice fast;
    fast.product = "Acme Mouse";
    fast.transport = "USB";
    fast.openable = true;
    // At high speed a bInterval of 1 is one microframe of 125 us, hence 8000 Hz in the texts. At
    // full speed the same value means one frame of 1 ms, hence 1000 Hz.
    fast.link.speed = UsbSpeed::High;
    fast.link.bInterval = 1;
    MouseDevice heldBack = fast;
    heldBack.link.speed = UsbSpeed::Full;
    heldBack.link.highSpeedCapable = true;
    MouseDevice unknown = fast;
    // A default link stands for a device whose speed is not known: the entry falls back to the
    // bare label.
    unknown.link = UsbLink();
    const std::vector<MouseDevice> devices = {fast, heldBack, unknown};

    EXPECT_EQ(devicePreview(devices, 0), "Acme Mouse [USB]") << "the preview stays the label";
    EXPECT_EQ(deviceEntryLabel(fast), "Acme Mouse [USB]   USB 高速 (480 Mbit/s)，bInterval 1，最高 8000 Hz");
    EXPECT_EQ(deviceEntryLabel(unknown), "Acme Mouse [USB]");
    EXPECT_EQ(deviceLinkTooltip(devices, 0), "接口：USB 高速 (480 Mbit/s)，bInterval 1，最高 8000 Hz");
    // The second line appears only when the device could run faster than it does; the tooltip for
    // the first device ends after the link.
    EXPECT_EQ(deviceLinkTooltip(devices, 1),
              "接口：USB 全速 (12 Mbit/s)，bInterval 1，最高 1000 Hz\n"
              "该设备支持 USB 高速，却以全速运行：中间的集线器、转接器或前置面板限制了它。");
    EXPECT_EQ(deviceLinkTooltip(devices, 2), "") << "nothing shown when unknown";
    EXPECT_EQ(deviceLinkTooltip(devices, -1), "");
    EXPECT_EQ(deviceLinkTooltip(devices, 3), "");
}

TEST(ControlBar, ButtonsFollowTheRunState) {
    struct Case {
        RunState state;
        const char* startLabel;
        bool start, pause, reset;
    };
    // The start button already reads as continue while running, although it is disabled then, so
    // its label does not change again on a pause. Reset is available as soon as a test has begun.
    const Case cases[] = {
        {Idle, "开始测试", true, false, false},
        {Running, "继续", false, true, true},
        {Paused, "继续", true, false, true},
    };
    for (const Case& c : cases) {
        const ControlStates s = controlStates(c.state);
        EXPECT_STREQ(s.startLabel, c.startLabel);
        EXPECT_EQ(s.startEnabled, c.start) << c.state;
        EXPECT_EQ(s.pauseEnabled, c.pause) << c.state;
        EXPECT_EQ(s.resetEnabled, c.reset) << c.state;
    }
}

TEST(Palette, AlphaReplacement) {
    // The alpha is replaced while red, green and blue stay as they are, even at alpha 0. Building
    // the expectation with IM_COL32 keeps the test independent of the channel order ImGui is
    // configured with.
    EXPECT_EQ(palette::withAlpha(palette::NoticeText, 190), IM_COL32(255, 158, 158, 190));
    EXPECT_EQ(palette::withAlpha(palette::Accent, 0), IM_COL32(0, 195, 255, 0));
    EXPECT_EQ(palette::Background, IM_COL32(14, 15, 17, 255));
}

}  // namespace
