#pragma once

#include <string>

// Optional diagnostic log: on when the marker file "crvl_debug_on" exists in the temporary
// directory at the first call; every line is appended to "crvl_debug.log" there.
bool debugLogEnabled();

// One line: "[%9.3f] " (milliseconds since the first line) + the formatted text.
void debugLog(const char* format, ...)
#if defined(__MINGW32__)
    // The C++ runtime of mingw-w64 uses its own ANSI printf family (with %zu), not msvcrt's.
    __attribute__((format(gnu_printf, 1, 2)))
#elif defined(__GNUC__)
    __attribute__((format(printf, 1, 2)))
#endif
    ;

// Path (UTF-8) of a file called `name` in the temporary directory.
std::string tempFilePath(const char* name);

// The prefix debugLog gives each line: "[%9.3f] ", milliseconds since the first line,
// right-aligned in nine characters.
std::string debugLogStamp(double elapsedMs);
