#pragma once

#include <cstdint>
#include <string>

// Removes trailing spaces, carriage returns and line feeds (a tab stops the trimming).
std::string trimTrailingLineEnd(std::string text);

// "%s failed: 0x%08lX (%s)", cut to 511 bytes.
std::string formatMonitorErrorMessage(const char* what, uint32_t code, const std::string& systemText);
