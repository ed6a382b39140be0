/*
 * Trims and formats the text of a worker failure, keeping no state.
 */
#include "input/monitor_error.h"

#include <cstdio>

std::string trimTrailingLineEnd(std::string text) {
    while (!text.empty() && (text.back() == ' ' || text.back() == '\r' || text.back() == '\n')) text.pop_back();
    return text;
}

std::string formatMonitorErrorMessage(const char* what, uint32_t code, const std::string& systemText) {
    char buffer[512];
    // The cast matches %lX; code 5 prints as 0x00000005.
    std::snprintf(buffer, sizeof buffer, "%s failed: 0x%08lX (%s)", what, static_cast<unsigned long>(code),
                  systemText.c_str());
    return buffer;
}
