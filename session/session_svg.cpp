/*
 * Turns a recorded session into one self-contained SVG picture with a title, a line of figures and
 * three stacked cards: rate over time, intervals over time, and the distribution of interval
 * lengths. sessionSvg appends the parts to a single string in painting order. Each chart first
 * draws its card, which yields a plot area with empty ranges, then sets the ranges, and only then
 * draws axes and data, because the coordinate mapping depends on them. The two time charts reduce
 * the summary's time slots to one value range per pixel column, so the size of the picture does
 * not grow with the number of reports.
 */
#include "session/session_svg.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <limits>
#include <vector>

#include "ui/palette.h"

namespace {

// Picture and panel geometry (px).
constexpr int kWidth = 1200;
// Must hold the three cards and the gaps between them: 112 + 230 + 18 + 320 + 18 + 240 = 938,
// which leaves 22 px below the last card. Raising a panel height means raising this too.
constexpr int kHeight = 960;
constexpr double kMargin = 24.0;
constexpr double kPanelGap = 18.0;
constexpr double kRateTop = 112.0;
constexpr double kRateHeight = 230.0;
constexpr double kIntervalHeight = 320.0;
constexpr double kHistogramHeight = 240.0;
// With the margins and kPlotRight this makes every plot 1200 - 48 - 78 - 24 = 1050 px wide, and so
// gives the time charts 1050 data columns.
constexpr double kPlotLeft = 78.0;  // inside a panel: room for the value labels
constexpr double kPlotRight = 24.0;
constexpr double kPlotTop = 44.0;     // below the panel's heading
constexpr double kPlotBottom = 34.0;  // room for the time labels
constexpr double kCardRounding = 8.0;
// Text sizes are written without decimals, so a fractional size here would be rounded in the
// picture.
constexpr double kTitleSize = 24.0;
constexpr double kFiguresSize = 16.0;
constexpr double kHeadingSize = 15.0;
constexpr double kLabelSize = 12.0;
constexpr double kMarkerRadius = 3.5;
constexpr double kGridOpacity = 0.08;
constexpr double kIntervalOpacity = 0.75;
constexpr int kTimeTicks = 8;

// Interval chart and histogram: up to 3 base intervals (a missed report lands at 2, a late one
// above 1.5); longer intervals sit on the top edge. Bars from 1.5 base intervals on are amber,
// as on the dashboard.
constexpr double kIntervalRangeBases = 3.0;
// 60 bins over 3 base intervals are 20 bins per base interval, so the amber limit of 1.5 falls
// exactly on the left edge of bin 30. With a count that puts the limit inside a bin, that bin
// would stay in the normal colour, since the left edge decides.
constexpr int kHistogramBins = 60;
constexpr double kAbnormalBases = 1.5;

// Goes unescaped into a double-quoted attribute, so family names with spaces stand without quotes;
// a double quote here would end the attribute early.
constexpr const char* kFontFamily = "Microsoft YaHei, WenQuanYi Micro Hei, Noto Sans CJK SC, sans-serif";

// Seven characters and the terminator fill the buffer exactly. The colour's alpha is dropped, so
// translucency has to be given as a separate opacity attribute.
std::string hex(ImU32 colour) {
    char text[8];
    std::snprintf(text, sizeof text, "#%02x%02x%02x", (colour >> IM_COL32_R_SHIFT) & 0xFF,
                  (colour >> IM_COL32_G_SHIFT) & 0xFF, (colour >> IM_COL32_B_SHIFT) & 0xFF);
    return text;
}

// printf formatting into a string of the exact length: the first pass only measures, the second
// writes. The compiler does not check the arguments here, hence the casts to long long at the
// callers. A formatting error gives an empty string.
std::string format(const char* fmt, ...) {
    va_list args;
    va_start(args, fmt);
    // The measuring pass uses up args, so the writing pass needs its own copy, taken before it.
    va_list again;
    va_copy(again, args);
    const int n = std::vsnprintf(nullptr, 0, fmt, args);
    va_end(args);
    std::string out(n > 0 ? static_cast<std::size_t>(n) : 0, '\0');
    // The size passed includes the terminator, which lands on the string's own closing null
    // character.
    if (n > 0) std::vsnprintf(out.data(), out.size() + 1, fmt, again);
    va_end(again);
    return out;
}

// Works byte by byte, which is sound for UTF-8 because the bytes of a multi-byte character are all
// 0x80 or above and match none of the cases. The cast to unsigned char matters: with a signed char
// those bytes would be negative, count as control characters and turn Chinese text into spaces.
std::string xmlText(const std::string& utf8) {
    std::string out;
    for (const char c : utf8) {
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '"':
            out += "&quot;";
            break;
        default:
            // Control characters are not allowed in XML 1.0.
            out += (static_cast<unsigned char>(c) < 0x20) ? ' ' : c;
        }
    }
    return out;
}

// Only the content is escaped; anchor goes into the markup as it is and must be an SVG keyword. y
// is the baseline of the text, not its top.
void text(std::string& svg, double x, double y, double size, ImU32 colour, const std::string& utf8,
          const char* anchor = "start") {
    svg += format("<text x=\"%.1f\" y=\"%.1f\" font-size=\"%.0f\" fill=\"%s\" text-anchor=\"%s\">", x, y, size,
                  hex(colour).c_str(), anchor);
    svg += xmlText(utf8);
    svg += "</text>\n";
}

// A plot area and its value ranges.
struct Plot {
    // Values outside a range are clamped to the plot's edge, so nothing is drawn outside it. A
    // range of 0 maps everything to the left or bottom edge instead of dividing by zero. y is
    // turned over because SVG counts downwards from the top.
    double left, top, width, height;
    double xMax;  // x runs from 0
    double yMax;  // y runs from 0
    double x(double v) const { return left + (xMax > 0 ? std::clamp(v / xMax, 0.0, 1.0) : 0.0) * width; }
    double y(double v) const { return top + height - (yMax > 0 ? std::clamp(v / yMax, 0.0, 1.0) : 0.0) * height; }
};

// Draws a card with its heading and returns its plot area.
Plot panel(std::string& svg, double top, double height, const std::string& heading) {
    const double left = kMargin;
    const double width = kWidth - 2 * kMargin;
    svg += format(
        "<rect x=\"%.1f\" y=\"%.1f\" width=\"%.1f\" height=\"%.1f\" rx=\"%.0f\" fill=\"%s\" stroke=\"%s\"/>\n", left,
        top, width, height, kCardRounding, hex(palette::CardFill).c_str(), hex(palette::CardBorder).c_str());
    text(svg, left + 16, top + 26, kHeadingSize, palette::TextLabel, heading);
    // Both ranges are left at 0 for the caller to set before it draws axes or data.
    return Plot{
        left + kPlotLeft, top + kPlotTop, width - kPlotLeft - kPlotRight, height - kPlotTop - kPlotBottom, 0, 0};
}

// A round step (1, 2 or 5 times a power of ten) that cuts range into at most about `parts`.
double niceStep(double range, int parts) {
    // Written as a negation so that NaN is caught as well as zero and negative ranges. The result
    // has to be positive, since the axis loops advance by it.
    if (!(range > 0)) return 1.0;
    const double raw = range / parts;
    const double power = std::pow(10.0, std::floor(std::log10(raw)));
    // For example, range 1000 in 4 parts gives raw 250 and power 100; 100 and 200 are too small,
    // so the step is 500 and the range is cut in two.
    for (const double m : {1.0, 2.0, 5.0}) {
        if (m * power >= raw) return m * power;
    }
    return 10.0 * power;
}

// Horizontal grid lines with value labels at round steps; values shown times scale in unit.
void valueAxis(std::string& svg, const Plot& p, const char* unit, double scale) {
    const double step = niceStep(p.yMax, 4);
    // The small tolerance keeps the topmost line when repeated addition of the step ends a
    // rounding error above yMax.
    for (double v = 0; v <= p.yMax * (1 + 1e-9); v += step) {
        const double y = p.y(v);
        svg += format("<line x1=\"%.1f\" y1=\"%.1f\" x2=\"%.1f\" y2=\"%.1f\" stroke=\"%s\" stroke-opacity=\"%.2f\"/>\n",
                      p.left, y, p.left + p.width, y, hex(palette::TextPrimary).c_str(), kGridOpacity);
        text(svg, p.left - 8, y + 4, kLabelSize, palette::TextMuted, format("%g %s", v * scale, unit), "end");
    }
}

// Labels under the plot at round steps of its x range, shown times scale in unit.
void xAxis(std::string& svg, const Plot& p, const char* unit, double scale) {
    const double step = niceStep(p.xMax, kTimeTicks);
    for (double v = 0; v <= p.xMax * (1 + 1e-9); v += step) {
        // The label at 0 starts at the plot's edge instead of being centred on it. The exact
        // comparison works because v begins as 0 and only grows.
        text(svg, p.x(v), p.top + p.height + 20, kLabelSize, palette::TextMuted, format("%g %s", v * scale, unit),
             v == 0 ? "start" : "middle");
    }
}

// The range of values that fall in one pixel column.
struct Column {
    // The reversed infinities mark an empty column: any() is false until the first add, which sets
    // both ends to the same value.
    double low = std::numeric_limits<double>::infinity();
    double high = -std::numeric_limits<double>::infinity();
    bool any() const { return low <= high; }
    void add(double v) {
        low = std::min(low, v);
        high = std::max(high, v);
    }
};

// A time at the very end of the span would give the index `columns`, one too many, so it is
// clamped into the last column; so is a slot whose middle lies past the last report. A session
// without length puts everything in column 0.
int columnOf(double t, double span, int columns) {
    if (span <= 0) return 0;
    return std::clamp(static_cast<int>(t / span * columns), 0, columns - 1);
}

// The slots' ranges gathered per pixel column (a slot goes to the column of its middle).
template <typename Take>
std::vector<Column> columnsOf(const SessionTimeline& timeline, double spanNs, int columns, Take take) {
    std::vector<Column> col(static_cast<std::size_t>(columns));
    const std::vector<TimelineSlot>& slots = timeline.slots();
    const double width = static_cast<double>(timeline.slotNs());
    for (std::size_t i = 0; i < slots.size(); ++i) {
        // take is called for empty slots too, so it has to check for data itself before adding.
        // Several slots may share a column, and a column that no slot's middle hits stays empty.
        take(col[static_cast<std::size_t>(columnOf((static_cast<double>(i) + 0.5) * width, spanNs, columns))],
             slots[i]);
    }
    return col;
}

// The slots' windows include idle gaps, so the curve can fall to 0 Hz where the hand rested, while
// the dashed mean line leaves that time out.
void ratePanel(std::string& svg, const SessionSummary& summary, const SessionFigures& f) {
    Plot p = panel(svg, kRateTop, kRateHeight, "回报率（每 100 毫秒窗口）");
    const int columns = static_cast<int>(p.width);
    const double perSecond = 1e9 / static_cast<double>(SessionSummary::kWindowNs);
    double peak = 0.0;
    const std::vector<Column> col =
        columnsOf(summary.timeline(), f.seconds * 1e9, columns, [&](Column& c, const TimelineSlot& slot) {
            if (!slot.hasWindow()) return;
            // A window's report count becomes a rate by the factor 10 for 100 ms windows: 800
            // reports are 8000 Hz.
            c.add(slot.fewestReports * perSecond);
            c.add(slot.mostReports * perSecond);
            peak = std::max(peak, slot.mostReports * perSecond);
        });
    const bool anyWindow = std::any_of(col.begin(), col.end(), [](const Column& c) { return c.any(); });

    p.xMax = f.seconds;
    // Adds a tenth of headroom and rounds up to a whole number of steps, so that the top edge gets
    // a grid line. A peak of 8000 Hz gives 8800, a step of 5000 and a range of 10000. Without any
    // reports in a window the range is 1, not 0.
    p.yMax = peak > 0 ? niceStep(peak * 1.1, 4) * std::ceil(peak * 1.1 / niceStep(peak * 1.1, 4)) : 1.0;
    valueAxis(svg, p, "Hz", 1.0);
    xAxis(svg, p, "秒", 1.0);
    // Leaves after the axes are drawn: with no whole window there is no curve to show, only the
    // note in the middle.
    if (!anyWindow) {
        text(svg, p.left + p.width / 2, p.top + p.height / 2, kHeadingSize, palette::TextMuted, "不足 100 毫秒",
             "middle");
        return;
    }
    // The mean rate (of moving time) as a dashed line, the windows' range per column as a band,
    // its middle as the curve.
    const double meanY = p.y(f.meanRateHz);
    svg += format(
        "<line x1=\"%.1f\" y1=\"%.1f\" x2=\"%.1f\" y2=\"%.1f\" stroke=\"%s\" stroke-dasharray=\"6 5\" "
        "stroke-opacity=\"0.7\"/>\n",
        p.left, meanY, p.left + p.width, meanY, hex(palette::Good).c_str());
    std::string band;
    std::string curve;
    for (int c = 0; c < columns; ++c) {
        const Column& k = col[static_cast<std::size_t>(c)];
        if (!k.any()) continue;
        const double x = p.left + c + 0.5;
        // The extra half pixel keeps a column visible when its lowest and highest rates are equal;
        // a line of zero length with the default flat ends would not be drawn.
        band += format("M%.1f %.1fV%.1f", x, p.y(k.high), p.y(k.low) + 0.5);
        // Only the first point starts the path, so the curve runs straight across empty columns.
        // In a short session, with fewer windows than pixels, this joins the sparse points.
        curve += format("%s%.1f %.1f", curve.empty() ? "M" : "L", x, p.y((k.low + k.high) / 2));
    }
    svg += format("<path d=\"%s\" stroke=\"%s\" stroke-opacity=\"0.35\" stroke-width=\"1\"/>\n", band.c_str(),
                  hex(palette::Accent).c_str());
    svg += format("<path d=\"%s\" fill=\"none\" stroke=\"%s\" stroke-width=\"1.6\"/>\n", curve.c_str(),
                  hex(palette::Accent).c_str());
}

void intervalPanel(std::string& svg, const SessionSummary& summary, const SessionFigures& f, uint64_t baseNs) {
    Plot p = panel(svg, kRateTop + kRateHeight + kPanelGap, kIntervalHeight, "每个报告间隔");
    const int columns = static_cast<int>(p.width);
    p.xMax = f.seconds;
    // In µs: a base interval of 125000 ns gives a range of 375. Without a base interval the
    // longest gap sets the range, with at least 1 µs so that it is not 0.
    p.yMax = baseNs > 0 ? kIntervalRangeBases * static_cast<double>(baseNs) / 1000.0 : std::max(f.longestGapUs, 1.0);

    // Legend, right-aligned in the heading row.
    const double legendY = kRateTop + kRateHeight + kPanelGap + 26;
    const double right = kWidth - kMargin - 16;
    // The counts come from the figures and not from the markers, because several missed or late
    // reports in one column share a single marker.
    text(svg, right, legendY, kLabelSize, palette::Warn, format("● 迟到 %lld", static_cast<long long>(f.lateReports)),
         "end");
    text(svg, right - 110, legendY, kLabelSize, palette::Bad,
         format("● 漏报 %lld", static_cast<long long>(f.missedReports)), "end");
    text(svg, right - 220, legendY, kLabelSize, palette::Accent, "● 间隔", "end");

    valueAxis(svg, p, "ms", 0.001);
    xAxis(svg, p, "秒", 1.0);

    // Every interval, as the range it covers in its pixel column; the verdicts, one marker per
    // kind and column, at the column's longest interval.
    std::vector<bool> missed(static_cast<std::size_t>(columns), false);
    std::vector<bool> late(static_cast<std::size_t>(columns), false);
    // timeline() builds a new copy with the verdicts of the session's end added, so it is taken
    // once and used for both the intervals and the marks.
    const SessionTimeline timeline = summary.timeline();
    const std::vector<Column> col =
        columnsOf(timeline, f.seconds * 1e9, columns, [&](Column& c, const TimelineSlot& slot) {
            if (!slot.hasInterval()) return;
            c.add(std::min(static_cast<double>(slot.shortestNs) / 1000.0, p.yMax));
            c.add(std::min(static_cast<double>(slot.longestNs) / 1000.0, p.yMax));
        });
    {
        const std::vector<TimelineSlot>& slots = timeline.slots();
        const double width = static_cast<double>(timeline.slotNs());
        for (std::size_t i = 0; i < slots.size(); ++i) {
            // The same placing as in columnsOf, so that a mark lands in the column that holds its
            // slot's intervals.
            const auto c =
                static_cast<std::size_t>(columnOf((static_cast<double>(i) + 0.5) * width, f.seconds * 1e9, columns));
            if (slots[i].missed) missed[c] = true;
            if (slots[i].late) late[c] = true;
        }
    }
    std::string marks;
    for (int c = 0; c < columns; ++c) {
        const Column& k = col[static_cast<std::size_t>(c)];
        if (!k.any()) continue;
        marks += format("M%.1f %.1fV%.1f", p.left + c + 0.5, p.y(k.high), p.y(k.low));
    }
    // The round line ends are needed: a column whose intervals are all equal gives a line of zero
    // length, which shows as a dot only with them.
    svg +=
        format("<path d=\"%s\" stroke=\"%s\" stroke-opacity=\"%.2f\" stroke-width=\"1.5\" stroke-linecap=\"round\"/>\n",
               marks.c_str(), hex(palette::Accent).c_str(), kIntervalOpacity);
    // Late markers are drawn second and so cover a missed marker in the same column.
    for (const auto& [marksOf, colour] : {std::pair{&missed, palette::Bad}, std::pair{&late, palette::Warn}}) {
        for (int c = 0; c < columns; ++c) {
            const Column& k = col[static_cast<std::size_t>(c)];
            // A marker takes its height from the column's intervals, so a column without one gets
            // no marker.
            if (!(*marksOf)[static_cast<std::size_t>(c)] || !k.any()) continue;
            svg += format("<circle cx=\"%.1f\" cy=\"%.1f\" r=\"%.1f\" fill=\"%s\"/>\n", p.left + c + 0.5, p.y(k.high),
                          kMarkerRadius, hex(colour).c_str());
        }
    }
}

void histogramPanel(std::string& svg, const SessionSummary& summary, uint64_t baseNs) {
    const double top = kRateTop + kRateHeight + kPanelGap + kIntervalHeight + kPanelGap;
    Plot p = panel(svg, top, kHistogramHeight, "间隔分布（对数刻度）");
    // Leaves just the empty card: a base of 0 would make the bin width 0 and the division below
    // meaningless.
    if (baseNs == 0) return;
    const double rangeUs = kIntervalRangeBases * static_cast<double>(baseNs) / 1000.0;
    const double binUs = rangeUs / kHistogramBins;
    std::vector<int64_t> bins(kHistogramBins, 0);
    int64_t beyond = 0;
    // Stops at the largest int64_t instead of overflowing. The room left is compared before
    // adding, while the count is still unsigned.
    const auto addCount = [](int64_t& total, uint64_t more) {
        total = more > static_cast<uint64_t>(std::numeric_limits<int64_t>::max() - total)
                    ? std::numeric_limits<int64_t>::max()
                    : total + static_cast<int64_t>(more);
    };
    summary.intervalHistogram().forEach([&](uint64_t lengthNs, uint64_t count) {
        // Compared as a double first: an interval of many bin widths has no size_t index.
        const double bin = static_cast<double>(lengthNs) / 1000.0 / binUs;
        // With a base of 125 µs a bin is 6.25 µs wide: an interval of 125 µs goes to bin 20, one
        // of 250 µs to bin 40, and one of 375 µs or more counts as beyond.
        if (bin < static_cast<double>(bins.size())) {
            addCount(bins[static_cast<std::size_t>(bin)], count);
        } else {
            addCount(beyond, count);
        }
    });
    const int64_t peak = *std::max_element(bins.begin(), bins.end());
    p.xMax = rangeUs;
    // One is added before the logarithm so that an empty bin has height 0 and a single interval
    // still shows. With a peak of 999 the range is 3, and a count of 1 reaches log10(2) / 3, a
    // tenth of the height.
    p.yMax = std::log10(1.0 + static_cast<double>(peak));
    xAxis(svg, p, "ms", 0.001);
    // The axis is logarithmic, so only its ends are labelled, the top one with the real count and
    // not its logarithm.
    text(svg, p.left - 8, p.top + 4, kLabelSize, palette::TextMuted, format("%lld", static_cast<long long>(peak)),
         "end");
    text(svg, p.left - 8, p.top + p.height + 4, kLabelSize, palette::TextMuted, "0", "end");
    const double barWidth = p.width / kHistogramBins;
    for (std::size_t i = 0; i < bins.size(); ++i) {
        if (bins[i] == 0) continue;
        const double h = std::log10(1.0 + static_cast<double>(bins[i]));
        const ImU32 colour = static_cast<double>(i) * binUs >= kAbnormalBases * rangeUs / kIntervalRangeBases
                                 ? palette::Warn
                                 : palette::Accent;
        // Each bin is 1050 / 60 = 17.5 px wide; the bar leaves 1 px free on either side.
        svg +=
            format("<rect x=\"%.1f\" y=\"%.1f\" width=\"%.1f\" height=\"%.1f\" fill=\"%s\" fill-opacity=\"0.85\"/>\n",
                   p.left + barWidth * static_cast<double>(i) + 1, p.y(h), barWidth - 2, p.top + p.height - p.y(h),
                   hex(colour).c_str());
    }
    // Written above the plot at the right, since these intervals have no bar and the chart would
    // otherwise hide them.
    if (beyond > 0) {
        text(svg, p.left + p.width, p.top - 10, kLabelSize, palette::TextMuted,
             format("另有 %lld 个间隔超过 %.3g ms", static_cast<long long>(beyond), rangeUs / 1000.0), "end");
    }
}

}  // namespace

// f must be the figures of this same summary: the time charts take their span from f.seconds but
// their slots from the summary, and would not line up otherwise.
std::string sessionSvg(const SessionSummary& summary, const SessionFigures& f, const SessionContext& context) {
    std::string svg;
    svg += format(
        "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"%d\" height=\"%d\" viewBox=\"0 0 %d %d\" "
        "font-family=\"%s\">\n",
        kWidth, kHeight, kWidth, kHeight, kFontFamily);
    // Comes first because SVG paints in document order; later it would cover what is already
    // drawn.
    svg +=
        format("<rect width=\"%d\" height=\"%d\" fill=\"%s\"/>\n", kWidth, kHeight, hex(palette::Background).c_str());

    std::string title = "Corvelle 会话记录";
    // The label may hold any characters, since text() escapes the title as a whole.
    if (context.hasDevice && !context.device.empty()) title += " · " + context.device;
    text(svg, kMargin, 44, kTitleSize, palette::TextPrimary, title);
    text(svg, kMargin, 80, kFiguresSize, palette::TextLabel,
         format("平均 %.1f Hz · 基准间隔 %.3f ms · 最低 1%% %.0f Hz · 漏报 %lld · 迟到 %lld · %lld 个报告，%.2f 秒",
                f.meanRateHz, f.baseIntervalUs / 1000.0, f.low1PercentHz, static_cast<long long>(f.missedReports),
                static_cast<long long>(f.lateReports), static_cast<long long>(f.reports), f.seconds));

    // Computed once and handed to both interval charts, so that they share the same range of 3
    // base intervals.
    const uint64_t baseNs = summary.baseIntervalNs();
    ratePanel(svg, summary, f);
    intervalPanel(svg, summary, f, baseNs);
    histogramPanel(svg, summary, baseNs);
    svg += "</svg>\n";
    return svg;
}
