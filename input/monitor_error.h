#pragma once

#include <cstdint>
#include <string>

// The input worker's last failure. kind 0: none; 4: a system call of the worker failed.
struct MonitorError {
    int32_t kind = 0;
    uint32_t code = 0;
    std::string message;  // "%s failed: 0x%08lX (%s)", at most 511 bytes
};

// The message's text, without system calls so that it is tested natively.

// Removes trailing spaces, carriage returns and line feeds (a tab stops the trimming): the
// system's message texts end with a line end.
std::string trimTrailingLineEnd(std::string text);

// "%s failed: 0x%08lX (%s)", cut to 511 bytes.
std::string formatMonitorErrorMessage(const char* what, uint32_t code, const std::string& systemText);
