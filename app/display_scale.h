#pragma once

#include <cstdint>

// The window's display scale (1 at 96 dpi) and what follows from it, without Win32: the restored
// window's size, the scale a WM_DPICHANGED carries, and the rectangle Windows would suggest when
// the window moves to a monitor of another scale.

// Pixels per logical inch at 100 %.
constexpr uint32_t kDefaultDpi = 96;

// The restored window at 96 dpi; the window opens maximised, so this is only what "restore" gives.
constexpr float kRestoredWidth = 1180.0f;
constexpr float kRestoredHeight = 820.0f;

struct WindowSize {
    int width;
    int height;
};

// The restored window's size at `scale`, each product truncated toward zero.
WindowSize restoredWindowSize(float scale);

// The scale of a dpi value (WM_DPICHANGED carries the same value for x and y).
float scaleOfDpi(uint32_t dpi);

struct ScreenRect {
    int left;
    int top;
    int right;
    int bottom;
};

// The window's rectangle after a change of scale from `fromScale` to `toScale`: the same
// top-left corner, the size in the new proportion (rounded to whole pixels), as Windows suggests
// it for a window dragged onto a monitor of the other scale.
ScreenRect rescaledRect(ScreenRect window, float fromScale, float toScale);

// A test hook: posted to the main window with the new dpi in wParam, it makes the program take
// a change of scale as if Windows had sent WM_DPICHANGED with the rescaled window rectangle (a
// message from another process cannot carry that rectangle). WM_APP + 0xD91.
constexpr uint32_t kDpiChangeTestMessage = 0x8000 + 0xD91;
