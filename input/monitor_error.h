#pragma once

#include <cstdint>
#include <string>

// The input worker's last failure. kind 0: none; 4: a system call of the worker failed.
struct MonitorError {
    int32_t kind = 0;
    uint32_t code = 0;
    std::string message;  // "%s failed: 0x%08lX (%s)", at most 511 bytes
};
