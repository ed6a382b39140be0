#pragma once

#include <windows.h>

// The probe's own small window for --foreground: while a window of this process is the
// foreground window, the system delivers its raw input as foreground input (RIM_INPUT), which
// Windows 11 does not coalesce.

// Creates the window, shows it and brings it to the front; null on failure.
HWND showForegroundWindow();

// Handles the window's queued messages; false once the user has closed it.
bool pumpForegroundWindow();

void closeForegroundWindow(HWND window);
