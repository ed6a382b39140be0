// The system's text for an error code (run under Wine): a known code gives its text without the
// line end the system adds, a code the system has no text for gives none.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>

#include "input/system_error_text.h"

TEST(SystemErrorText, KnownCodesWithoutLineEndUnknownEmpty) {
    struct Case {
        DWORD code;
        bool hasText;
    };
    // Bit 29 marks an application's own code, for which the system holds no text.
    constexpr DWORD kApplicationCode = 0x20000001;
    const Case cases[] = {
        {ERROR_FILE_NOT_FOUND, true},
        {ERROR_ACCESS_DENIED, true},
        {ERROR_INVALID_PARAMETER, true},
        {kApplicationCode, false},
    };
    for (const Case& c : cases) {
        const std::string text = systemErrorText(c.code);
        EXPECT_EQ(!text.empty(), c.hasText) << c.code << ": " << text;
        if (text.empty()) continue;
        EXPECT_EQ(text.find_first_of("\r\n"), std::string::npos) << c.code << ": " << text;
        EXPECT_NE(text.back(), ' ') << c.code << ": " << text;
    }
    EXPECT_NE(systemErrorText(ERROR_FILE_NOT_FOUND), systemErrorText(ERROR_ACCESS_DENIED));
}
