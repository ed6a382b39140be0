// corvelle-layout [--scale S] [--device LABEL] WIDTH HEIGHT [FONT_DIR]: prints where the
// dashboard draws its parts in a client area of WIDTH x HEIGHT pixels at the display scale S
// (1 at 96 dpi), and the palette, as shell assignments (eval "$(corvelle-layout 1280 778 DIR)"),
// so that screen checks need no layout arithmetic or colour of their own. LABEL is the device
// the selector shows (its width follows the label). FONT_DIR holds the fonts under the names the
// program looks for in the Windows font folder (msyh.ttc, seguisym.ttf, ...); without it, or when
// none is there, texts are measured in the library's own font, as the program draws them when
// its fonts are missing.
//
// Then it draws the dashboard with the longest texts it shows and checks that each stays inside
// its card, button, selector or bar and over no other text: OVERFLOW=N (0 when everything fits)
// and one "# ..." line per text that does not. The exit code is 0 either way.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <imgui.h>

#include "tests/harness/layout/layout_report.h"
#include "tests/harness/layout/text_overflow.h"
#include "ui/theme_fonts.h"

namespace {

constexpr float kMaxScale = 4.0f;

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

bool parseScale(const char* text, float& value) {
    char* end = nullptr;
    const float parsed = std::strtof(text, &end);
    if (end == text || *end != '\0' || !(parsed >= 1.0f / kMaxScale && parsed <= kMaxScale)) return false;
    value = parsed;
    return true;
}

int usage() {
    std::fprintf(stderr, "usage: corvelle-layout [--scale S] [--device LABEL] WIDTH HEIGHT [FONT_DIR]\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    float scale = 1.0f;
    std::vector<MouseDevice> devices;
    std::vector<const char*> positional;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--scale") == 0 && i + 1 < argc) {
            if (!parseScale(argv[++i], scale)) return usage();
        } else if (std::strcmp(argv[i], "--device") == 0 && i + 1 < argc) {
            MouseDevice device;
            device.product = argv[++i];
            device.openable = true;
            devices.push_back(device);
        } else {
            positional.push_back(argv[i]);
        }
    }
    ImVec2 size;
    if ((positional.size() != 2 && positional.size() != 3) || !parseSize(positional[0], size.x) ||
        !parseSize(positional[1], size.y))
        return usage();

    ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;
    io.BackendFlags |= ImGuiBackendFlags_RendererHasTextures;
    FontCandidates candidates = fontCandidates();
    if (positional.size() == 3) {
        candidates.cjkPaths = inFolder(candidates.cjkPaths, positional[2]);
        candidates.symbolPaths = inFolder(candidates.symbolPaths, positional[2]);
    } else {
        candidates.cjkPaths.clear();
        candidates.symbolPaths.clear();
        candidates.cjkMissingMessage.clear();
        candidates.symbolMissingMessage.clear();
    }
    loadFontsAndTheme(candidates);
    applyDisplayScale(scale);

    const std::string report = layoutReport(size, devices) + overflowReport(size);
    ImGui::DestroyContext();
    std::fputs(report.c_str(), stdout);
    return 0;
}
