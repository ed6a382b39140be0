// Without the marker the log stays off for the whole process: no file, even when the marker
// appears later.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "diag/debug_log.h"
#include "log_folder.h"

TEST(DebugLogWithoutMarker, WritesNothing) {
    prepareLogFolder(LogMarker::None, kChineseFolderName);
    EXPECT_FALSE(debugLogEnabled());
    debugLog("line %d", 1);
    EXPECT_FALSE(fileExists(logFilePath()));
}

TEST(DebugLogWithoutMarker, MarkerCreatedLaterHasNoEffect) {
    const std::string folder = prepareLogFolder(LogMarker::None, kChineseFolderName);
    EXPECT_FALSE(debugLogEnabled());
    std::ofstream(std::filesystem::u8path(folder + "crvl_debug_on")) << "on\n";
    ASSERT_TRUE(fileExists(folder + "crvl_debug_on"));
    EXPECT_FALSE(debugLogEnabled());
    debugLog("after the marker appeared");
    EXPECT_FALSE(fileExists(logFilePath()));
}

// The folder's name is Chinese: the path comes back in UTF-8, whatever the system's ANSI code page.
TEST(DebugLogPath, NamesAFileInTheTemporaryDirectory) {
    const std::string folder = prepareLogFolder(LogMarker::None, kChineseFolderName);
    ASSERT_NE(folder.find("用户临时"), std::string::npos) << folder;
    EXPECT_EQ(tempFilePath("crvl_debug.log"), folder + "crvl_debug.log");
    EXPECT_EQ(tempFilePath("x"), folder + "x");
}
