// Files named by UTF-8 paths in a temporary folder whose name is Chinese, as under a Chinese user
// name. The Windows build of this test, run under Wine, is the proof: the system's ANSI calls
// cannot name such a folder unless the code page happens to hold its characters.
#include "diag/utf8_files.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>

#ifdef _WIN32
#include <windows.h>
#else
#include <cstdlib>
#include <unistd.h>
#endif

namespace {

constexpr const char* kFolderName = "用户临时-";

// A fresh folder with a Chinese name under the temporary folder, made the process's temporary
// folder (TMP and TEMP on Windows, TMPDIR elsewhere); removed, and the old one restored, after.
class ChineseTempFolder : public ::testing::Test {
protected:
    void SetUp() override {
#ifdef _WIN32
        wchar_t base[MAX_PATH] = {};
        ASSERT_GT(GetTempPathW(MAX_PATH, base), 0u);
        saved = base;
        folder =
            std::filesystem::path(base) / std::filesystem::u8path(kFolderName + std::to_string(GetCurrentProcessId()));
#else
        const char* tmp = std::getenv("TMPDIR");
        saved = tmp != nullptr ? tmp : "";
        folder = std::filesystem::u8path(testing::TempDir() + kFolderName + std::to_string(getpid()));
#endif
        std::filesystem::remove_all(folder);
        ASSERT_TRUE(std::filesystem::create_directories(folder));
#ifdef _WIN32
        SetEnvironmentVariableW(L"TMP", folder.wstring().c_str());
        SetEnvironmentVariableW(L"TEMP", folder.wstring().c_str());
#else
        setenv("TMPDIR", folder.c_str(), 1);
#endif
    }

    void TearDown() override {
#ifdef _WIN32
        SetEnvironmentVariableW(L"TMP", saved.wstring().c_str());
        SetEnvironmentVariableW(L"TEMP", saved.wstring().c_str());
#else
        setenv("TMPDIR", saved.c_str(), 1);
#endif
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }

    // The folder as the program names it: UTF-8, with its separator.
    std::string utf8Folder() const {
        return folder.u8string() + static_cast<char>(std::filesystem::path::preferred_separator);
    }

    std::filesystem::path folder;
    std::filesystem::path saved;
};

TEST_F(ChineseTempFolder, IsTheTemporaryFolderInUtf8) {
    const std::string temp = tempFolder();
    EXPECT_EQ(temp, utf8Folder());
    EXPECT_NE(temp.find("用户临时"), std::string::npos) << temp;
}

TEST_F(ChineseTempFolder, AStreamIsWrittenReadAndRemovedThere) {
    const std::string path = tempFolder() + "日志.txt";
    std::FILE* out = openStream(path, "w");
    ASSERT_NE(out, nullptr) << path;
    std::fputs("一行\n", out);
    std::fclose(out);
    EXPECT_TRUE(pathExists(path));
    EXPECT_TRUE(std::filesystem::exists(folder / std::filesystem::u8path("日志.txt")));  // under its own name

    std::FILE* in = openStream(path, "r");
    ASSERT_NE(in, nullptr);
    char line[32] = {};
    ASSERT_NE(std::fgets(line, sizeof line, in), nullptr);
    std::fclose(in);
    EXPECT_STREQ(line, "一行\n");

    EXPECT_TRUE(removeFile(path));
    EXPECT_FALSE(pathExists(path));
    EXPECT_FALSE(removeFile(path));
    EXPECT_TRUE(pathExists(tempFolder()));  // a folder exists too
}

TEST_F(ChineseTempFolder, ABinaryFileIsWrittenAndReadThereWhileItIsOpen) {
    const std::string path = tempFolder() + "记录-0.spill";
    std::string bytes;
    for (int i = 0; i < 70000; ++i) bytes += static_cast<char>(i * 7);
    BinaryFile out;
    ASSERT_TRUE(out.create(path)) << out.reason();
    ASSERT_TRUE(out.write(bytes.data(), 50000)) << out.reason();

    // A save reads what the writer has written so far, the writer still holding the file.
    BinaryFile in;
    ASSERT_TRUE(in.openToRead(path)) << in.reason();
    std::string read(60000, '\0');
    std::size_t got = 0;
    ASSERT_TRUE(in.read(read.data(), read.size(), got)) << in.reason();
    EXPECT_EQ(got, 50000u);
    EXPECT_EQ(read.substr(0, got), bytes.substr(0, 50000));
    in.close();

    ASSERT_TRUE(out.write(bytes.data() + 50000, bytes.size() - 50000)) << out.reason();
    out.close();
    EXPECT_FALSE(out.isOpen());
    ASSERT_TRUE(in.openToRead(path));
    read.assign(bytes.size() + 10, '\0');
    ASSERT_TRUE(in.read(read.data(), read.size(), got));
    EXPECT_EQ(read.substr(0, got), bytes);
    in.close();

    // Created anew: empty.
    ASSERT_TRUE(out.create(path));
    out.close();
    ASSERT_TRUE(in.openToRead(path));
    ASSERT_TRUE(in.read(read.data(), read.size(), got));
    EXPECT_EQ(got, 0u);
    in.close();
    EXPECT_TRUE(removeFile(path));
}

// The reason is the system's own text: on Windows FormatMessageW's, in the user's language, not
// the C library's English.
std::string expectedNotFoundText() {
#ifdef _WIN32
    wchar_t* buffer = nullptr;
    FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS | FORMAT_MESSAGE_ALLOCATE_BUFFER, nullptr,
                   ERROR_FILE_NOT_FOUND, LANG_USER_DEFAULT, reinterpret_cast<LPWSTR>(&buffer), 0, nullptr);
    std::wstring text = buffer != nullptr ? buffer : L"";
    if (buffer != nullptr) LocalFree(buffer);
    while (!text.empty() && (text.back() == L'\n' || text.back() == L'\r' || text.back() == L' ')) text.pop_back();
    return std::filesystem::path(text).u8string();
#else
    return std::strerror(ENOENT);
#endif
}

TEST_F(ChineseTempFolder, AMissingFileIsToldApartWithTheSystemsReason) {
    BinaryFile in;
    EXPECT_FALSE(in.openToRead(tempFolder() + "没有.spill"));
    EXPECT_TRUE(in.notFound());
    EXPECT_EQ(in.reason(), expectedNotFoundText());
    EXPECT_FALSE(in.isOpen());
    EXPECT_FALSE(in.openToRead(tempFolder() + "没有的文件夹" + tempFolder().back() + "x.spill"));
    EXPECT_TRUE(in.notFound()) << in.reason();

    // A folder where the file should be: it is there, it just cannot be written.
    BinaryFile out;
    EXPECT_FALSE(out.create(folder.u8string()));
    EXPECT_FALSE(out.notFound()) << out.reason();
    EXPECT_FALSE(out.reason().empty());
}

}  // namespace
