/*
 * Plain arithmetic between dpi, scale and pixel sizes, with no state.
 */
#include "app/display_scale.h"

#include <cmath>

WindowSize restoredWindowSize(float scale) {
    return {static_cast<int>(kRestoredWidth * scale), static_cast<int>(kRestoredHeight * scale)};
}

float scaleOfDpi(uint32_t dpi) {
    return static_cast<float>(dpi) / static_cast<float>(kDefaultDpi);
}

ScreenRect rescaledRect(ScreenRect window, float fromScale, float toScale) {
    // A window 1180 pixels wide going from scale 1.0 to 1.5 gets ratio 1.5 and width 1770;
    // fromScale is a divisor and must not be zero.
    const double ratio = static_cast<double>(toScale) / static_cast<double>(fromScale);
    const int width = static_cast<int>(std::lround((window.right - window.left) * ratio));
    const int height = static_cast<int>(std::lround((window.bottom - window.top) * ratio));
    return {window.left, window.top, window.left + width, window.top + height};
}
