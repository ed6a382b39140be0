/*
 * Has the system format its message for an error code, then converts it to UTF-8 and trims it.
 */
#include "input/system_error_text.h"

#include "input/monitor_error.h"
#include "input/text_conversion.h"

std::string systemErrorText(DWORD code) {
    wchar_t* buffer = nullptr;
    const DWORD length =
        FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS | FORMAT_MESSAGE_ALLOCATE_BUFFER,
                       nullptr, code, LANG_USER_DEFAULT, reinterpret_cast<LPWSTR>(&buffer), 0, nullptr);
    std::string text;
    if (length > 0 && buffer != nullptr) text = toUtf8(std::wstring(buffer, length));
    // With FORMAT_MESSAGE_ALLOCATE_BUFFER the system allocates the text, so it must be released
    // here.
    if (buffer != nullptr) LocalFree(buffer);
    return trimTrailingLineEnd(text);
}
