// Without the marker the log stays off for the whole process: no file, even when the marker
// appears later.
#include <gtest/gtest.h>

#include <fstream>

#include "diag/debug_log.h"
#include "log_folder.h"

TEST(DebugLogWithoutMarker, WritesNothing) {
    prepareLogFolder(LogMarker::None);
    EXPECT_FALSE(debugLogEnabled());
    debugLog("line %d", 1);
    EXPECT_FALSE(fileExists(logFilePath()));
}

TEST(DebugLogWithoutMarker, MarkerCreatedLaterHasNoEffect) {
    const std::string folder = prepareLogFolder(LogMarker::None);
    EXPECT_FALSE(debugLogEnabled());
    std::ofstream(folder + "crvl_debug_on") << "on\n";
    EXPECT_FALSE(debugLogEnabled());
    debugLog("after the marker appeared");
    EXPECT_FALSE(fileExists(logFilePath()));
}

TEST(DebugLogPath, NamesAFileInTheTemporaryDirectory) {
    const std::string folder = prepareLogFolder(LogMarker::None);
    EXPECT_EQ(tempFilePath("crvl_debug.log"), folder + "crvl_debug.log");
    EXPECT_EQ(tempFilePath("x"), folder + "x");
}
