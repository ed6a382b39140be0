#include "diag/debug_log.h"

#include <chrono>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <mutex>

#include "diag/utf8_files.h"

namespace {

const char* const kMarkerName = "crvl_debug_on";
const char* const kLogName = "crvl_debug.log";
const char* const kStampFormat = "[%9.3f] ";

int64_t steadyNowNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Both values are fixed at their first use for the rest of the process (thread-safe statics).
bool debugLogOn() {
    // A file or a directory of the marker's name switches the log on.
    static const bool on = pathExists(tempFilePath(kMarkerName));
    return on;
}

// The C runtime's append mode on Windows seeks to the end and then writes, as two steps, so two
// threads appending at once can write over each other's line. One line at a time, then.
std::mutex& lineMutex() {
    static std::mutex mutex;
    return mutex;
}

int64_t debugLogStart() {
    static const int64_t start = steadyNowNs();
    return start;
}

}  // namespace

std::string tempFilePath(const char* name) {
    return tempFolder() + name;
}

bool debugLogEnabled() {
    return debugLogOn();
}

std::string debugLogStamp(double elapsedMs) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, kStampFormat, elapsedMs);
    return buffer;
}

void debugLog(const char* format, ...) {
    if (!debugLogOn()) return;
    const int64_t start = debugLogStart();
    const std::string stamp = debugLogStamp(static_cast<double>(steadyNowNs() - start) / 1000000.0);

    // Opened and closed for every line: nothing stays open, and a deleted log comes back.
    std::lock_guard<std::mutex> lock(lineMutex());
    FILE* file = openStream(tempFilePath(kLogName), "a");
    if (file == nullptr) return;
    std::fputs(stamp.c_str(), file);
    va_list args;
    va_start(args, format);
    std::vfprintf(file, format, args);
    va_end(args);
    std::fputc('\n', file);
    std::fclose(file);
}
