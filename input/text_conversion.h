#pragma once

#include <string>

// UTF-16 system text to the program's UTF-8. On Windows through the system's code-page
// conversion; host builds (32-bit wchar_t) encode each code point.
std::string toUtf8(const std::wstring& text);
