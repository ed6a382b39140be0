/*
 * Reads the build number text from the registry and parses it, with 0 for a failed read.
 */
#include <windows.h>

#include "input/text_conversion.h"
#include "input/windows_build.h"

uint32_t readWindowsBuild() {
    wchar_t text[32] = {};
    // RegGetValueW expects this size in bytes, not characters.
    DWORD bytes = sizeof text;
    const LSTATUS status = RegGetValueW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion",
                                        L"CurrentBuildNumber", RRF_RT_REG_SZ, nullptr, text, &bytes);
    if (status != ERROR_SUCCESS) return 0;
    return parseWindowsBuild(toUtf8(text));
}
