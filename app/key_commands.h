#pragma once

#include <cstdint>

// What a key pressed in the main window asks for.
enum class KeyCommand { None, Quit, Start, Pause, Reset, Save };

// `virtualKey` as WM_KEYDOWN carries it; `controlDown`: either Ctrl key is held; `repeat`: the
// key was already down (auto-repeat). Ctrl+S saves the session and does not also start a test;
// holding it saves once. The other keys act with or without Ctrl, repeats included.
KeyCommand keyCommand(uint32_t virtualKey, bool controlDown, bool repeat);
