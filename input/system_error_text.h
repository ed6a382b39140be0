#pragma once

// The system's text for an error code (Windows only): what the monitor's error record and the
// session files' failures show beside the code.

#include <windows.h>

#include <string>

// In the user's language, as UTF-8, without the line end the system's texts carry; empty where
// the system has no text for the code.
std::string systemErrorText(DWORD code);
