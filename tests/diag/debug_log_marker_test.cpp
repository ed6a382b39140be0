// With the marker present at the first call every line goes to the log, each with the
// "[%9.3f] " stamp; the file is opened per line, so a deleted log comes back. The temporary folder
// has a Chinese name, as under a Chinese user name.
// Built twice: with a marker file and with a marker directory (CORVELLE_MARKER_DIRECTORY).
#include <gtest/gtest.h>

#include <cstdio>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "diag/debug_log.h"
#include "log_folder.h"

namespace {

#ifdef CORVELLE_MARKER_DIRECTORY
const LogMarker kMarker = LogMarker::Directory;
#define MARKER_SUITE DebugLogMarkerDirectory
#define CONCURRENCY_SUITE DebugLogMarkerDirectoryConcurrency
#else
const LogMarker kMarker = LogMarker::File;
#define MARKER_SUITE DebugLogMarkerFile
#define CONCURRENCY_SUITE DebugLogMarkerFileConcurrency
#endif

}  // namespace

// Each test starts from a missing log; the folder is removed at the end of the process.
class MARKER_SUITE : public ::testing::Test {
protected:
    void SetUp() override {
        prepareLogFolder(kMarker, kChineseFolderName);
        removeLogFile();
    }
};

namespace {

const std::regex kStampedLine(R"(^\[ *([0-9]+\.[0-9]{3})\] (.*)$)");

std::string textOf(const std::string& line) {
    std::smatch match;
    return std::regex_match(line, match, kStampedLine) ? match[2].str() : "<unstamped: " + line + ">";
}

double stampOf(const std::string& line) {
    std::smatch match;
    return std::regex_match(line, match, kStampedLine) ? std::stod(match[1].str()) : -1.0;
}

}  // namespace

TEST_F(MARKER_SUITE, IsEnabled) {
    EXPECT_TRUE(debugLogEnabled());
}

TEST_F(MARKER_SUITE, WritesStampedLinesInOrder) {
    debugLog("first %d", 1);
    debugLog("second %s %.2f", "x", 2.5);
    debugLog("报告被丢弃: 来自 ctx=%p", static_cast<void*>(nullptr));
    const std::vector<std::string> lines = readLogLines();
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(textOf(lines[0]), "first 1");
    EXPECT_EQ(textOf(lines[1]), "second x 2.50");
    EXPECT_EQ(textOf(lines[2]).rfind("报告被丢弃: 来自 ctx=", 0), 0u) << lines[2];
    for (const std::string& line : lines) {
        EXPECT_EQ(line.find(']'), 10u) << "nine characters inside the brackets: " << line;
    }
    EXPECT_GE(stampOf(lines[0]), 0.0);
    EXPECT_LE(stampOf(lines[0]), stampOf(lines[1]));
    EXPECT_LE(stampOf(lines[1]), stampOf(lines[2]));
}

TEST_F(MARKER_SUITE, AppendsToAnExistingLog) {
    debugLog("one");
    debugLog("two");
    EXPECT_EQ(readLogLines().size(), 2u);
}

TEST_F(MARKER_SUITE, DeletedLogIsRecreatedWithOnlyLaterLines) {
    debugLog("before");
    ASSERT_TRUE(fileExists(logFilePath()));
    ASSERT_TRUE(removeLogFile()) << "the log must not stay open between lines";
    EXPECT_FALSE(fileExists(logFilePath()));
    debugLog("after");
    const std::vector<std::string> lines = readLogLines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(textOf(lines[0]), "after");
}

TEST(CONCURRENCY_SUITE, LinesFromSeveralThreadsAreAllWritten) {
    prepareLogFolder(kMarker, kChineseFolderName);
    removeLogFile();
    const int kThreads = 4;
    const int kLinesEach = 50;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t] {
            for (int i = 0; i < kLinesEach; ++i) debugLog("thread %d line %d", t, i);
        });
    }
    for (std::thread& thread : threads) thread.join();
    const std::vector<std::string> lines = readLogLines();
    EXPECT_EQ(lines.size(), static_cast<std::size_t>(kThreads * kLinesEach));
    for (const std::string& line : lines) EXPECT_EQ(textOf(line).rfind("thread ", 0), 0u) << line;
}
