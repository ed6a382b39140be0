#pragma once

#include <cstdint>

// Status of the program's right to read mouse input.
// Scoped: windows.h (winscard.h) already declares a global `Unknown`.
enum class InputAccess : int32_t {
    NotRequired = 0,
    Unknown = 1,
    Granted = 2,
    Denied = 3,
};

// Raw input needs no permission on Windows, so this always answers NotRequired; it stays a
// query so that the notice and the log keep one place to ask.
InputAccess queryInputAccess();

// "NotRequired", "Unknown", "Granted", "Denied"; any other value is "Unknown".
const char* inputAccessName(InputAccess status);
