// corvelle-layout WIDTH HEIGHT [FONT_DIR]: prints where the dashboard draws its parts in a
// client area of WIDTH x HEIGHT pixels, and the palette, as shell assignments
// (eval "$(corvelle-layout 1280 778 DIR)"), so that screen checks need no layout arithmetic or
// colour of their own. FONT_DIR holds the fonts under the names the program looks for in the
// Windows font folder (msyh.ttc, seguisym.ttf, ...); without it, or when none is there, texts
// are measured in the library's own font, as the program draws them when its fonts are missing.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <imgui.h>

#include "tools/layout/layout_report.h"
#include "ui/theme_fonts.h"

namespace {

// The same file names, looked for in `folder`.
std::vector<std::string> inFolder(const std::vector<std::string>& paths, const std::string& folder) {
    std::vector<std::string> moved;
    for (const std::string& path : paths) moved.push_back(folder + "/" + path.substr(path.find_last_of('/') + 1));
    return moved;
}

bool parseSize(const char* text, float& value) {
    char* end = nullptr;
    const long parsed = std::strtol(text, &end, 10);
    if (end == text || *end != '\0' || parsed <= 0 || parsed > 100000) return false;
    value = static_cast<float>(parsed);
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    ImVec2 size;
    if ((argc != 3 && argc != 4) || !parseSize(argv[1], size.x) || !parseSize(argv[2], size.y)) {
        std::fprintf(stderr, "usage: corvelle-layout WIDTH HEIGHT [FONT_DIR]\n");
        return 2;
    }

    ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;
    io.BackendFlags |= ImGuiBackendFlags_RendererHasTextures;
    FontCandidates candidates = fontCandidates();
    if (argc == 4) {
        candidates.cjkPaths = inFolder(candidates.cjkPaths, argv[3]);
        candidates.symbolPaths = inFolder(candidates.symbolPaths, argv[3]);
    } else {
        candidates.cjkPaths.clear();
        candidates.symbolPaths.clear();
        candidates.cjkMissingMessage.clear();
        candidates.symbolMissingMessage.clear();
    }
    loadFontsAndTheme(candidates);

    const std::string report = layoutReport(size);
    ImGui::DestroyContext();
    std::fputs(report.c_str(), stdout);
    return 0;
}
