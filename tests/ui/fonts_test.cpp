// Font loading from candidate lists pointing at test files, and the theme.
#include <gtest/gtest.h>

#include <imgui_internal.h>

#include <cfloat>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <ios>
#include <string>
#include <vector>

#include "tests/ui/gui_harness.h"
#include "ui/dashboard_state.h"
#include "ui/theme_fonts.h"

namespace {

// Copies the bytes unchanged and reports whether that worked. Both streams are opened before the
// check, so a missing source still leaves an empty file at the target. An empty source also
// returns false, because inserting a stream buffer that yields no characters sets the failbit.
bool copyFile(const std::string& from, const std::string& to) {
    std::ifstream in(from, std::ios::binary);
    std::ofstream out(to, std::ios::binary);
    if (!in || !out) return false;
    out << in.rdbuf();
    return static_cast<bool>(out);
}

// The tests compare whole captured output with these two texts, so wording, punctuation and the
// final newline all have to match what the loader writes.
const char* const CjkMessage =
    "[dashboard] 未找到 CJK 字体，中文将显示为空白。请确认 C:\\Windows\\Fonts\\ 下有 msyh.ttc 或 simhei.ttf\n";
const char* const SymbolMessage = "[dashboard] 未找到 seguisym.ttf，符号字形（⚠ ● 等）可能显示为方框\n";

// A scratch folder holding copies of the test fonts under the names a test asks for.
class FontLoading : public ::testing::Test {
protected:
    // The font check comes before the folder and the context are made. If it ends SetUp early,
    // dir_ is still empty and context_ still null, which is what TearDown tests for.
    void SetUp() override {
        cjkSource_ = testCjkFontPath();
        symbolSource_ = testSymbolFontPath();
        SKIP_OR_FAIL_WITHOUT_TEST_FONTS(!cjkSource_.empty() && !symbolSource_.empty());
        // A folder of its own: the atlas keeps only the first 40 characters of a font's path.
        dir_ = ::testing::TempDir() + "crvl_" + ::testing::UnitTest::GetInstance()->current_test_info()->name();
        std::filesystem::create_directories(dir_);
        // The slash is part of dir_ from here on, since path() only appends the file name.
        dir_ += "/";
        context_ = ImGui::CreateContext();
        // With this flag ImGui bakes glyphs on demand, so frames can be run without building the
        // atlas first.
        ImGui::GetIO().BackendFlags |= ImGuiBackendFlags_RendererHasTextures;
        // Keeps ImGui from reading or writing its settings file in the working directory.
        ImGui::GetIO().IniFilename = nullptr;
    }
    // googletest runs this after a skipped or failed SetUp too, hence the two guards. The copies
    // go first because remove() deletes a folder only when it is empty; the error_code overload
    // keeps a failure from throwing.
    void TearDown() override {
        for (const std::string& path : created_) std::remove(path.c_str());
        if (!dir_.empty()) {
            std::error_code ignored;
            std::filesystem::remove(dir_, ignored);
        }
        if (context_ != nullptr) ImGui::DestroyContext(context_);
        // The handles are globals that point into the atlas destroyed with the context. Clearing
        // them keeps the next test from seeing dangling pointers and lets it check for null.
        DisplayFont = HeadingFont = BodyFont = SmallFont = nullptr;
    }

    // Only names a file and creates nothing, so a bare path() in a candidate list stands for a
    // font that is not installed, while cjk() and symbol() put a real file there.
    std::string path(const std::string& name) const { return dir_ + name; }
    std::string cjk(const std::string& name) { return place(cjkSource_, name); }
    std::string symbol(const std::string& name) { return place(symbolSource_, name); }

    // Starts from a copy of the program's own list, so the face index and the messages stay the
    // real ones and only the paths differ. The shared list is not changed.
    FontCandidates candidates(std::vector<std::string> cjkPaths, std::vector<std::string> symbolPaths) const {
        FontCandidates c = fontCandidates();
        c.cjkPaths = std::move(cjkPaths);
        c.symbolPaths = std::move(symbolPaths);
        return c;
    }

    // Loads and returns what was written to the standard error stream.
    static std::string load(const FontCandidates& c) {
        ::testing::internal::CaptureStderr();
        loadFontsAndTheme(c);
        // Ends the capture as well as returning the text, so a later load can start a new one.
        return ::testing::internal::GetCapturedStderr();
    }

    // Source 0 is the base font and later ones are merged into it. The copies made by cjk() have
    // identical contents, so the file name kept in the source is what tells which candidate was
    // opened.
    static std::string sourceName(const ImFont* font, int source) { return font->Sources[source]->Name; }

private:
    // Uses EXPECT because ASSERT needs a function returning void. The path is recorded even when
    // the copy fails, so that TearDown also removes a partial file.
    std::string place(const std::string& from, const std::string& name) {
        const std::string to = path(name);
        EXPECT_TRUE(copyFile(from, to)) << to;
        created_.push_back(to);
        return to;
    }

    std::string cjkSource_, symbolSource_, dir_;
    // Files for TearDown to delete; place() adds each one it tries to write.
    std::vector<std::string> created_;
    ImGuiContext* context_ = nullptr;
};

// The first CJK path has no file and the other three do, so msyhl.ttc shows that the search skips
// what is missing and then stops, rather than taking the last one that opens.
TEST_F(FontLoading, TheFirstCandidateThatOpensWins) {
    const FontCandidates c = candidates({path("msyh.ttc"), cjk("msyhl.ttc"), cjk("simhei.ttf"), cjk("simsun.ttc")},
                                        {symbol("seguisym.ttf"), symbol("seguiemj.ttf")});
    EXPECT_EQ(load(c), "");
    // Same order as sizes below, since the loop pairs the two arrays by index.
    ImFont* fonts[4] = {DisplayFont, HeadingFont, BodyFont, SmallFont};
    const float sizes[4] = {92.0f, 30.0f, 16.0f, 13.0f};
    for (int i = 0; i < 4; ++i) {
        ASSERT_NE(fonts[i], nullptr) << i;
        EXPECT_EQ(sourceName(fonts[i], 0), "msyhl.ttc") << i;
        EXPECT_EQ(fonts[i]->Sources[0]->FontNo, 0) << i;
        EXPECT_EQ(fonts[i]->LegacySize, sizes[i]) << i;
    }
    // The two display sizes carry no ranges and no symbol font; the text sizes both.
    EXPECT_EQ(DisplayFont->Sources.Size, 1);
    EXPECT_EQ(HeadingFont->Sources.Size, 1);
    EXPECT_EQ(DisplayFont->Sources[0]->GlyphRanges, nullptr);
    for (ImFont* font : {BodyFont, SmallFont}) {
        ASSERT_EQ(font->Sources.Size, 2);
        // Compares addresses, not contents: ImGui keeps the pointer it is given, so the range
        // array has to stay in place as long as the atlas uses it.
        EXPECT_EQ(font->Sources[0]->GlyphRanges, uiGlyphRanges().Data);
        EXPECT_EQ(sourceName(font, 1), "seguisym.ttf");
        EXPECT_TRUE(font->Sources[1]->MergeMode);
        EXPECT_EQ(font->Sources[1]->GlyphRanges, symbolMergeRanges);
        EXPECT_EQ(font->Sources[1]->SizePixels, font->LegacySize);
    }
    EXPECT_EQ(ImGui::GetIO().FontDefault, BodyFont);
    // Four and not six: a source in merge mode extends the font before it and adds no font of its
    // own.
    EXPECT_EQ(ImGui::GetIO().Fonts->Fonts.Size, 4);
}

// With three files absent the search has to reach the end of the list, and both the display and
// the text fonts must come from that last file.
TEST_F(FontLoading, TheFourthCandidateAlone) {
    const FontCandidates c = candidates({path("msyh.ttc"), path("msyhl.ttc"), path("simhei.ttf"), cjk("simsun.ttc")},
                                        {symbol("seguisym.ttf")});
    EXPECT_EQ(load(c), "");
    ASSERT_NE(BodyFont, nullptr);
    for (ImFont* font : {DisplayFont, HeadingFont, BodyFont, SmallFont}) EXPECT_EQ(sourceName(font, 0), "simsun.ttc");
}

// One missing symbol font is not a failure while a later candidate opens. The text fonts still get
// their second source, now named after the second file.
TEST_F(FontLoading, SymbolFallsBackToTheSecondCandidate) {
    const FontCandidates c = candidates({cjk("msyh.ttc")}, {path("seguisym.ttf"), symbol("seguiemj.ttf")});
    EXPECT_EQ(load(c), "");  // the symbol message is not written
    for (ImFont* font : {BodyFont, SmallFont}) {
        ASSERT_NE(font, nullptr);
        ASSERT_EQ(font->Sources.Size, 2);
        EXPECT_EQ(sourceName(font, 1), "seguiemj.ttf");
    }
}

// Losing the symbols costs a message and the merged source, nothing more: each text font keeps its
// CJK source and the body font remains the default.
TEST_F(FontLoading, NoSymbolFontLoadsTheTextFontsAlone) {
    const FontCandidates c = candidates({cjk("msyh.ttc")}, {path("seguisym.ttf"), path("seguiemj.ttf")});
    EXPECT_EQ(load(c), SymbolMessage);
    ASSERT_NE(BodyFont, nullptr);
    EXPECT_EQ(BodyFont->Sources.Size, 1);
    EXPECT_EQ(SmallFont->Sources.Size, 1);
    EXPECT_EQ(ImGui::GetIO().FontDefault, BodyFont);
}

TEST_F(FontLoading, NoFontAtAllWritesBothMessagesAndTheDashboardStillDraws) {
    const FontCandidates c = candidates({path("msyh.ttc"), path("simsun.ttc")}, {path("seguisym.ttf")});
    // Chinese first, symbol second, each exactly once.
    EXPECT_EQ(load(c), std::string(CjkMessage) + SymbolMessage);
    EXPECT_EQ(DisplayFont, nullptr);
    EXPECT_EQ(HeadingFont, nullptr);
    EXPECT_EQ(BodyFont, nullptr);
    EXPECT_EQ(SmallFont, nullptr);
    EXPECT_EQ(ImGui::GetIO().FontDefault, nullptr);
    EXPECT_EQ(ImGui::GetIO().Fonts->Fonts.Size, 0);    // not even the symbol font was loaded
    EXPECT_EQ(ImGui::GetStyle().FrameRounding, 6.0f);  // the theme is set all the same

    // Every push of a missing handle is skipped with its pop: a full frame balances.
    ImGuiIO& io = ImGui::GetIO();
    // No platform backend fills these in here, and NewFrame requires a valid display size and a
    // positive time step.
    io.DisplaySize = ImVec2(1280.0f, 800.0f);
    io.DeltaTime = 1.0f / 60.0f;
    DashboardView view;
    view.runState = Running;
    view.stats.currentHz = 1000.0f;
    view.stats.history = {990.0f, 1000.0f, 1010.0f};
    // 25 bins of 100 µs reach 2.5 ms, which puts the 1000 µs median at the edge of bin 10.
    view.stats.histogram.assign(25, 5);
    view.stats.binWidthUs = 100.0f;
    view.stats.medianIntervalUs = 1000.0f;
    view.noticeTitle = "notice";
    // Declared outside the loop because drawDashboard takes it by reference and carries values
    // from one frame to the next.
    DashboardState state;
    // The first frame gets the glyphs baked; the second is the one read back.
    for (int frame = 0; frame < 2; ++frame) {
        ImGui::NewFrame();
        drawDashboard(view, state);
        ImGui::Render();
    }
    const std::vector<DrawnGlyph> glyphs = drawnGlyphs();
    EXPECT_EQ(findDrawnText(glyphs, "Corvelle").size(), 1u);
    // The big number keeps its explicit 92 px in the library's font, measured at that size, so
    // that its unit stays clear of it.
    const DrawnText* bigNumber = nullptr;
    // Kept in a named vector because bigNumber points into it; the same holds for units and unit
    // below.
    const std::vector<DrawnText> numbers = findDrawnText(glyphs, "1000");
    for (const DrawnText& t : numbers)
        if (t.sizePx == 92.0f) bigNumber = &t;
    ASSERT_NE(bigNumber, nullptr);
    // The atlas was empty after loading, so entry 0 is the font ImGui added itself when the frames
    // ran. Measuring at 92 px gives the width as drawn; the width at the font's default size would
    // be far too small for the check below.
    const float numberWidth = ImGui::GetIO().Fonts->Fonts[0]->CalcTextSizeA(92.0f, FLT_MAX, 0.0f, "1000").x;
    // "Hz" may be drawn in several places. The loop keeps one whose top lies within the number's
    // 92 px height and which starts no more than 500 px to its right.
    const std::vector<DrawnText> units = findDrawnText(glyphs, "Hz");
    ASSERT_FALSE(units.empty());
    const DrawnText* unit = nullptr;  // the one on the big number's line
    for (const DrawnText& t : units)
        if (t.origin.y > bigNumber->origin.y && t.origin.y < bigNumber->origin.y + 92.0f &&
            t.origin.x > bigNumber->origin.x - 1.0f && t.origin.x < bigNumber->origin.x + 500.0f)
            unit = &t;
    ASSERT_NE(unit, nullptr);
    EXPECT_GE(unit->origin.x, bigNumber->origin.x + numberWidth);
}

// Checks the range tables without any font file. It needs a context of its own because
// loadFontsAndTheme works on the current one, and the load runs before the ranges are read.
TEST(GlyphRanges, CommonChineseAndTheExtraSymbols) {
    ImGuiContext* context = ImGui::CreateContext();
    // A copy with both lists emptied, so no file is opened. The capture around the load only keeps
    // its messages out of the test output.
    FontCandidates none = fontCandidates();
    none.cjkPaths.clear();
    none.symbolPaths.clear();
    ::testing::internal::CaptureStderr();
    loadFontsAndTheme(none);
    ::testing::internal::GetCapturedStderr();

    const ImVector<ImWchar>& ranges = uiGlyphRanges();
    // More than two entries means at least one first-last pair plus the terminator, and also makes
    // back() valid.
    ASSERT_GT(ranges.Size, 2);
    EXPECT_EQ(ranges.back(), 0);
    // Ranges are inclusive pairs followed by a single 0. Requiring i + 1 < Size leaves the
    // terminator out: with three entries only the pair at 0 and 1 is read.
    auto covered = [&ranges](unsigned int c) {
        for (int i = 0; i + 1 < ranges.Size; i += 2)
            if (ranges[i] <= c && c <= ranges[i + 1]) return true;
        return false;
    };
    // The order matters as well as the values, because the decoded text is compared with this
    // array element by element further down.
    const unsigned int symbols[20] = {0x25CF, 0x25CB, 0x25C6, 0x25B4, 0x25BE, 0x2591, 0x2588, 0x00D7, 0x00B0, 0x00B5,
                                      0x2013, 0x2014, 0x2026, 0x203A, 0x2192, 0x2191, 0x2193, 0x2265, 0x2264, 0x26A0};
    for (unsigned int c : symbols) EXPECT_TRUE(covered(c)) << std::hex << c;
    // Both ends of printable ASCII, two common Chinese characters and full-width punctuation.
    for (unsigned int c : {0x20u, 0x7Eu, 0x6D4Bu /* 测 */, 0x8BD5u /* 试 */, 0xFF08u /* （ */, 0x3001u})
        EXPECT_TRUE(covered(c)) << std::hex << c;
    // The code point does lie in the symbol font's merge range 0x2600 to 0x27BF, so this shows
    // that the text font's ranges hold single symbols rather than the whole block.
    EXPECT_FALSE(covered(0x2600));  // a symbol not in the list

    // The text holds exactly the twenty symbols.
    std::vector<unsigned int> decoded;
    // Steps by the number of bytes each character takes, two for U+00D7 and three for U+25CF,
    // until the terminating zero byte.
    for (const char* p = extraSymbolText; *p;) {
        unsigned int c = 0;
        p += ImTextCharFromUtf8(&c, p, nullptr);
        decoded.push_back(c);
    }
    EXPECT_EQ(decoded, std::vector<unsigned int>(symbols, symbols + 20));

    // Eight inclusive pairs and the closing 0 make 17 values; ImGui reads such a list up to that
    // 0.
    const ImWchar merge[17] = {0x00A0, 0x00FF, 0x2000, 0x206F, 0x2190, 0x21FF, 0x2200, 0x22FF, 0x2500,
                               0x257F, 0x25A0, 0x25FF, 0x2600, 0x27BF, 0x3000, 0x303F, 0};
    for (int i = 0; i < 17; ++i) EXPECT_EQ(symbolMergeRanges[i], merge[i]) << i;
    ImGui::DestroyContext(context);
}

// Works on local style objects, so no context is needed. The second one holds the untouched dark
// preset as the reference for slots the theme leaves alone.
TEST(Theme, DarkPresetWithTheProgramsValues) {
    ImGuiStyle style;
    applyDarkTheme(style);
    ImGuiStyle dark;
    ImGui::StyleColorsDark(&dark);
    EXPECT_EQ(style.WindowRounding, 0.0f);
    EXPECT_EQ(style.ChildRounding, 0.0f);
    for (float r : {style.FrameRounding, style.PopupRounding, style.ScrollbarRounding, style.GrabRounding})
        EXPECT_EQ(r, 6.0f);
    EXPECT_EQ(style.FramePadding.x, 12.0f);
    EXPECT_EQ(style.FramePadding.y, 8.0f);
    EXPECT_EQ(style.ItemSpacing.x, 10.0f);
    EXPECT_EQ(style.ItemSpacing.y, 10.0f);

    struct Colour {
        ImGuiCol slot;
        ImVec4 value;
    };
    // Colours are compared exactly, without tolerance, so the window background is written as the
    // division by 255 and not as a rounded decimal.
    const Colour colours[] = {
        {ImGuiCol_Text, ImVec4(0.90f, 0.92f, 0.94f, 1.00f)},
        {ImGuiCol_TextDisabled, ImVec4(0.45f, 0.48f, 0.53f, 1.00f)},
        {ImGuiCol_WindowBg, ImVec4(14.0f / 255.0f, 15.0f / 255.0f, 17.0f / 255.0f, 1.00f)},
        {ImGuiCol_ChildBg, ImVec4(0, 0, 0, 0)},
        {ImGuiCol_PopupBg, ImVec4(0.09f, 0.10f, 0.12f, 0.98f)},
        {ImGuiCol_Border, ImVec4(0.16f, 0.18f, 0.21f, 1.00f)},
        {ImGuiCol_FrameBg, ImVec4(0.11f, 0.12f, 0.14f, 1.00f)},
        {ImGuiCol_FrameBgHovered, ImVec4(0.15f, 0.17f, 0.20f, 1.00f)},
        {ImGuiCol_FrameBgActive, ImVec4(0.18f, 0.20f, 0.24f, 1.00f)},
        {ImGuiCol_CheckMark, ImVec4(0.00f, 0.76f, 1.00f, 1.00f)},
        {ImGuiCol_SliderGrab, ImVec4(0.00f, 0.76f, 1.00f, 1.00f)},
        {ImGuiCol_Button, ImVec4(0.14f, 0.16f, 0.19f, 1.00f)},
        {ImGuiCol_ButtonHovered, ImVec4(0.20f, 0.23f, 0.27f, 1.00f)},
        {ImGuiCol_ButtonActive, ImVec4(0.00f, 0.50f, 0.66f, 1.00f)},
        {ImGuiCol_Header, ImVec4(0.00f, 0.45f, 0.60f, 0.55f)},
        {ImGuiCol_HeaderHovered, ImVec4(0.00f, 0.55f, 0.72f, 0.65f)},
        {ImGuiCol_HeaderActive, ImVec4(0.00f, 0.60f, 0.78f, 0.80f)},
        {ImGuiCol_Separator, ImVec4(0.16f, 0.18f, 0.21f, 1.00f)},
        {ImGuiCol_TextLink, ImVec4(0.00f, 0.76f, 1.00f, 1.00f)},
    };
    // Marks the slots checked against the table, so that the second loop compares only the
    // remaining ones with the preset.
    bool changed[ImGuiCol_COUNT] = {};
    for (const Colour& c : colours) {
        const ImVec4& v = style.Colors[c.slot];
        EXPECT_TRUE(v.x == c.value.x && v.y == c.value.y && v.z == c.value.z && v.w == c.value.w)
            << ImGui::GetStyleColorName(c.slot);
        changed[c.slot] = true;
    }
    // Every other slot keeps the dark preset's value, the slider grab's active colour included.
    for (int slot = 0; slot < ImGuiCol_COUNT; ++slot) {
        if (changed[slot]) continue;
        const ImVec4& v = style.Colors[slot];
        const ImVec4& d = dark.Colors[slot];
        EXPECT_TRUE(v.x == d.x && v.y == d.y && v.z == d.z && v.w == d.w) << ImGui::GetStyleColorName(slot);
    }

    // At 150 % the sizes scale and truncate: padding (18, 12), spacing (15, 15), roundings 9 and 0.
    style.ScaleAllSizes(1.5f);
    // The products are whole here, 12 x 1.5 = 18 and 10 x 1.5 = 15, so truncation takes nothing
    // off. Scaling comes last because it changes the style in place.
    EXPECT_EQ(style.FramePadding.x, 18.0f);
    EXPECT_EQ(style.FramePadding.y, 12.0f);
    EXPECT_EQ(style.ItemSpacing.x, 15.0f);
    EXPECT_EQ(style.FrameRounding, 9.0f);
    EXPECT_EQ(style.WindowRounding, 0.0f);
}

// Pins the real list that the other tests replace. The order is the order of preference, as the
// loader takes the first file that opens.
TEST(FontCandidateList, WindowsFontFolderInOrder) {
    const FontCandidates& c = fontCandidates();
    // Each call returns the same object, which is why tests that need other paths change a copy.
    EXPECT_EQ(&c, &fontCandidates());
    const std::vector<std::string> cjk = {"C:/Windows/Fonts/msyh.ttc", "C:/Windows/Fonts/msyhl.ttc",
                                          "C:/Windows/Fonts/simhei.ttf", "C:/Windows/Fonts/simsun.ttc"};
    const std::vector<std::string> symbols = {"C:/Windows/Fonts/seguisym.ttf", "C:/Windows/Fonts/seguiemj.ttf"};
    EXPECT_EQ(c.cjkPaths, cjk);
    EXPECT_EQ(c.symbolPaths, symbols);
    EXPECT_EQ(c.faceIndex, 0);
    EXPECT_EQ(c.cjkMissingMessage, CjkMessage);
    EXPECT_EQ(c.symbolMissingMessage, SymbolMessage);
}

}  // namespace
