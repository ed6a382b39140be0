/*
 * Draws the dashboard for a set of prepared views and reports the texts whose ink leaves its part,
 * is cut, or meets another text or widget. overflowReport drives the work: for a view it renders
 * two frames, collects the part rectangles from the layout functions inside those frames, then
 * passes the drawn glyphs through groupTexts and on to findOverflows. Glyph boxes and part
 * rectangles are compared directly, so both must be in the same pixels, with the client area's
 * corner at 0,0.
 */
#include "tests/harness/layout/text_overflow.h"

#include <algorithm>
#include <cstdio>

#include <imgui_internal.h>

#include "ui/control_bar.h"
#include "ui/dashboard.h"
#include "ui/dashboard_header.h"
#include "ui/dashboard_layout.h"
#include "ui/target_rate.h"
#include "ui/theme_fonts.h"

namespace {

// Neighbouring glyphs of one text: same draw list, colour, size and line, and close together.
bool continuesText(const DrawnGlyph& previous, const DrawnGlyph& next) {
    // The step is taken between origins, not ink edges. At 20 px the next glyph must start more
    // than 0 and less than 30 px further right, so a jump back or a wide gap between two labels on
    // one line starts a new text.
    const float step = next.origin.x - previous.origin.x;
    return previous.list == next.list && previous.colour == next.colour && previous.sizePx == next.sizePx &&
           previous.origin.y == next.origin.y && step > 0.0f && step < 1.5f * previous.sizePx;
}

void appendUtf8(std::string& out, unsigned int c) {
    // Four bytes for the longest UTF-8 sequence and one for the terminating zero that the append
    // below relies on.
    char bytes[5] = {};
    ImTextCharToUtf8(bytes, c);
    out += bytes;
}

// Edges count as inside, so a point on a shared edge is held by both neighbours; findOverflows
// then settles on one of them.
bool holds(const DashboardPart& part, ImVec2 point) {
    return part.min.x <= point.x && point.x <= part.max.x && part.min.y <= point.y && point.y <= part.max.y;
}

bool inside(const TextBox& text, const DashboardPart& part) {
    constexpr float kSlack = 0.001f;  // float noise of the glyph positions
    return text.min.x >= part.min.x - kSlack && text.min.y >= part.min.y - kSlack &&
           text.max.x <= part.max.x + kSlack && text.max.y <= part.max.y + kSlack;
}

// Strict comparisons: boxes that only touch, such as one ending at x = 100 and one starting there,
// do not overlap.
bool overlaps(ImVec2 aMin, ImVec2 aMax, ImVec2 bMin, ImVec2 bMax) {
    return aMin.x < bMax.x && bMin.x < aMax.x && aMin.y < bMax.y && bMin.y < aMax.y;
}

float area(const DashboardPart& part) {
    return (part.max.x - part.min.x) * (part.max.y - part.min.y);
}

// Turns the layout's position and size into the two corners the checks compare.
DashboardPart part(const std::string& name, ImVec2 pos, ImVec2 size, bool widget = false) {
    return {name, pos, ImVec2(pos.x + size.x, pos.y + size.y), widget};
}

// The places of the dashboard's parts for this view, as drawDashboard lays them out. Needs a GUI
// frame (texts are measured).
std::vector<DashboardPart> dashboardParts(ImVec2 clientSize, const DashboardView& view, float scale) {
    const ImVec2 origin(0.0f, 0.0f);
    std::vector<DashboardPart> parts;
    // Measured first, because the header's contentTop is also where the card grid begins.
    const HeaderLayout header = measureHeader(origin, clientSize, view.devices, scale);
    parts.push_back(part("header", origin, ImVec2(clientSize.x, header.contentTop)));
    const CardRect device = deviceSelectorArea(header);
    // The preview's own room: the frame without its arrow button.
    parts.push_back(part("device selector", device.pos, ImVec2(device.size.x - device.size.y, device.size.y), true));

    const DashboardGrid grid = layoutGrid(origin, clientSize, header.contentTop, scale);
    // Without a visible grid the cards get no part, so a text drawn in that area would be reported
    // as lying in no part.
    if (grid.visible) {
        parts.push_back(part("current-rate card", grid.currentRate.pos, grid.currentRate.size));
        parts.push_back(part("history card", grid.history.pos, grid.history.size));
        const char* statistics[3] = {"highest card", "lowest card", "average card"};
        for (int k = 0; k < 3; ++k)
            parts.push_back(part(statistics[k], grid.statistics[k].pos, grid.statistics[k].size));
        parts.push_back(part("achievement card", grid.achievement.pos, grid.achievement.size));
        parts.push_back(part("distribution card", grid.distribution.pos, grid.distribution.size));
        parts.push_back(part("signal-quality card", grid.quality.pos, grid.quality.size));
    }

    const BottomBarLayout bar = measureBottomBar(origin, clientSize, scale);
    const float barHeight = kBottomBarHeight * scale;
    parts.push_back(part("bottom bar", ImVec2(0.0f, clientSize.y - barHeight), ImVec2(clientSize.x, barHeight)));
    const char* buttons[3] = {"start button", "pause button", "reset button"};
    for (int k = 0; k < 3; ++k) parts.push_back(part(buttons[k], bar.buttons[k], bar.buttonSize, true));
    const CardRect target = targetSelectorArea(bar);
    // The arrow button is taken as a square as wide as the frame is high: a frame of 200 x 30
    // leaves 170 for the text.
    parts.push_back(part("target selector", target.pos, ImVec2(target.size.x - target.size.y, target.size.y), true));
    return parts;
}

// One case to draw. The name opens each report line of this case, and the view and state are what
// drawDashboard is given.
struct CheckedView {
    const char* name;
    DashboardView view;
    DashboardState state;
};

MouseDevice mouse(const char* manufacturer, const char* product, bool openable) {
    MouseDevice device;
    device.manufacturer = manufacturer;
    device.product = product;
    device.transport = "USB";
    device.openable = openable;
    return device;
}

// A measurement in full swing at `rateHz`, with the widest figures the cards show.
RateSnapshot measuring(float rateHz) {
    RateSnapshot s;
    s.currentHz = rateHz;
    s.maxHz = rateHz;
    s.minHz = rateHz - 1.0f;
    s.averageHz = rateHz;
    s.statsValid = true;
    for (int i = 0; i < 600; ++i) s.history.push_back(rateHz + static_cast<float>(i % 7));
    // Interval in microseconds: 125 at 8000 Hz, 8000 at 125 Hz, so the slow view has the longer
    // interval figures.
    s.medianIntervalUs = 1e6f / rateHz;
    s.baseRateHz = rateHz;
    // Ten bins span one median interval, 12.5 us each at 8000 Hz. The bin at index 10 gets the
    // 4000 peak, the others just their index.
    s.binWidthUs = s.medianIntervalUs / 10.0f;
    for (int k = 0; k < 25; ++k) s.histogram.push_back(k == 10 ? 4000 : k);
    s.jitterUs = s.medianIntervalUs;
    s.abnormalRatio = 1.0f;
    s.abnormalCount = 4096;
    s.quality = 1.0f;
    return s;
}

std::vector<CheckedView> checkedViews() {
    std::vector<CheckedView> views;
    const std::vector<MouseDevice> devices = {
        mouse("The Wine Project", "Wine HID mouse", true),
        mouse("Logitech", "G PRO X SUPERLIGHT 2 DEX Wireless Gaming Mouse with a very long name", false),
    };

    CheckedView idle{"idle", {}, {}};
    idle.view.devices = devices;
    idle.view.selectedDevice = 1;  // longer than the selector ever grows
    views.push_back(idle);

    CheckedView waiting{"running, no reports yet", {}, {}};
    waiting.view.devices = devices;
    waiting.view.selectedDevice = 0;
    waiting.view.runState = Running;
    views.push_back(waiting);

    // The slow, far-below and paused cases copy this view, so it must be complete, verdict
    // included, before they are built.
    CheckedView fast{"8000 Hz", {}, {}};
    fast.view.devices = devices;
    fast.view.selectedDevice = 0;
    fast.view.runState = Running;
    fast.view.stats = measuring(8000.0f);
    fast.view.verdict = {true, 9999999, 999999, 999999};  // the widest missed / late counts a test may reach
    views.push_back(fast);

    CheckedView slow{"125 Hz", {}, {}};
    slow.view = fast.view;
    slow.view.stats = measuring(125.0f);
    views.push_back(slow);

    CheckedView farBelow{"8000 Hz against a 125 Hz target", {}, {}};
    farBelow.view = fast.view;
    // The one case whose state departs from the defaults; the rest start from an untouched
    // DashboardState.
    farBelow.state.targetIndex = 0;
    farBelow.state.targetChosen = true;
    views.push_back(farBelow);

    CheckedView paused{"paused", {}, {}};
    paused.view = fast.view;
    paused.view.runState = Paused;
    views.push_back(paused);
    return views;
}

}  // namespace

// Compares each glyph only with the one drawn just before it, so the input must keep its drawing
// order; sorted or interleaved glyphs would break texts apart.
std::vector<TextBox> groupTexts(const std::vector<DrawnGlyph>& glyphs) {
    std::vector<TextBox> texts;
    for (size_t i = 0; i < glyphs.size(); ++i) {
        const DrawnGlyph& g = glyphs[i];
        // The first glyph always opens a text, which makes texts.back() valid below. The box
        // starts as that glyph's own ink, not as an empty box at 0,0 that would stretch every text
        // to the corner.
        if (i == 0 || !continuesText(glyphs[i - 1], g)) texts.push_back({std::string(), g.min, g.max, false});
        TextBox& text = texts.back();
        // Spaces draw no glyph: a gap of a quarter of the size or more stands for one.
        if (!text.text.empty() && g.min.x - text.max.x >= 0.25f * g.sizePx) text.text += ' ';
        appendUtf8(text.text, g.codepoint);
        text.min = ImVec2(std::min(text.min.x, g.min.x), std::min(text.min.y, g.min.y));
        text.max = ImVec2(std::max(text.max.x, g.max.x), std::max(text.max.y, g.max.y));
        text.clipped = text.clipped || g.clipped;
    }
    return texts;
}

std::vector<std::string> findOverflows(const std::vector<TextBox>& texts, const std::vector<DashboardPart>& parts) {
    std::vector<std::string> lines;
    for (size_t i = 0; i < texts.size(); ++i) {
        const TextBox& text = texts[i];
        std::string problems;
        // Joins several problems of one text with "; ", so a text gives at most one line.
        auto add = [&problems](const std::string& problem) { problems += (problems.empty() ? "" : "; ") + problem; };

        // The first glyph's centre lies within a glyph height of the text's top-left corner.
        const float lineHeight = text.max.y - text.min.y;
        // For a text 200 wide and 16 high the anchor is 8 px in and 8 px down. For a lone "1", 6
        // wide, it is 3 px in: the smaller of the two measures keeps the point inside the box.
        const ImVec2 anchor(text.min.x + std::min(lineHeight, text.max.x - text.min.x) / 2.0f,
                            text.min.y + lineHeight / 2.0f);
        // The smallest part wins because parts nest: a button's label is held by the button and by
        // the bottom bar, and must be judged against the button. On equal areas the earlier part
        // stays.
        const DashboardPart* owner = nullptr;
        for (const DashboardPart& p : parts)
            if (holds(p, anchor) && (owner == nullptr || area(p) < area(*owner))) owner = &p;

        if (owner == nullptr) {
            add("in no part of the dashboard");
        } else if (!inside(text, *owner)) {
            add("runs out of the " + owner->name);
        }
        // Tested apart from the bounds, since a text cut by a clip rectangle may still lie inside
        // its part.
        if (text.clipped) add("cut off");
        // Cards and bars are left out here: they contain widgets and texts by design, and leaving
        // one's own is reported above.
        for (const DashboardPart& p : parts)
            if (p.widget && &p != owner && overlaps(text.min, text.max, p.min, p.max)) add("covers the " + p.name);
        // Every pair is met from both sides, so two colliding texts yield two lines and add 2 to
        // the count.
        for (size_t j = 0; j < texts.size(); ++j)
            if (j != i && overlaps(text.min, text.max, texts[j].min, texts[j].max))
                add("over \"" + texts[j].text + "\"");

        if (!problems.empty()) {
            // Holds only the coordinates; the text itself is joined as a string and may be of any
            // length. Rounding to whole pixels can hide an overrun of a fraction of a pixel in the
            // printed box.
            char box[96];
            std::snprintf(box, sizeof box, " at %.0f,%.0f-%.0f,%.0f: ", text.min.x, text.min.y, text.max.x, text.max.y);
            lines.push_back("\"" + text.text + "\"" + box + problems);
        }
    }
    return lines;
}

std::string overflowReport(ImVec2 clientSize) {
    ImGuiIO& io = ImGui::GetIO();
    // No window feeds the library here, so the frame size and a positive time step are set by hand
    // before NewFrame.
    io.DisplaySize = clientSize;
    io.DeltaTime = 1.0f / 60.0f;
    const float scale = displayScale();

    std::vector<std::string> offenders;
    for (CheckedView& checked : checkedViews()) {
        std::vector<DashboardPart> parts;
        // Two frames: the first bakes the glyphs the second draws.
        for (int frame = 0; frame < 2; ++frame) {
            // Drawing and measuring both belong between NewFrame and Render. The parts kept are
            // those of the second frame, the one whose glyphs are checked.
            ImGui::NewFrame();
            drawDashboard(checked.view, checked.state);
            parts = dashboardParts(clientSize, checked.view, scale);
            ImGui::Render();
        }
        for (const std::string& line : findOverflows(groupTexts(drawnGlyphs()), parts))
            offenders.push_back(std::string(checked.name) + ": " + line);
    }

    // The leading "#" makes the detail lines comments when a shell evaluates the output, leaving
    // OVERFLOW as the only assignment.
    std::string out = "OVERFLOW=" + std::to_string(offenders.size()) + "\n";
    for (const std::string& line : offenders) out += "# " + line + "\n";
    return out;
}
