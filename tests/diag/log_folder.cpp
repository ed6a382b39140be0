/*
 * Gives a test process its own temporary folder, with the marker asked for, and reads or removes
 * the log in it. The first prepareLogFolder call does the set-up and fills logFolder, from which
 * logFilePath, removeLogFile and readLogLines derive their path. It has to come first: while
 * logFolder is empty, the log path is relative to the current directory.
 */
#include "log_folder.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>

#ifdef _WIN32
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace {

std::string logFolder;

void removeFolder() {
    // Taking an error_code keeps a failed removal from throwing; an exception leaving an atexit
    // handler ends in std::terminate.
    std::error_code ignored;
    std::filesystem::remove_all(std::filesystem::u8path(logFolder), ignored);
}

std::string makeFolder(const char* name) {
#ifdef _WIN32
    wchar_t base[MAX_PATH] = {};
    const DWORD length = GetTempPathW(MAX_PATH, base);
    if (length == 0 || length > MAX_PATH - 1) throw std::runtime_error("GetTempPathW failed");
    const std::filesystem::path folder = std::filesystem::path(base) / std::filesystem::u8path(name);
    std::wstring wideFolder = folder.wstring() + std::to_wstring(GetCurrentProcessId()) + L"\\";
    if (!CreateDirectoryW(wideFolder.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS) {
        throw std::runtime_error("CreateDirectoryW failed");
    }
    SetEnvironmentVariableW(L"TMP", wideFolder.c_str());
    SetEnvironmentVariableW(L"TEMP", wideFolder.c_str());
    return std::filesystem::path(wideFolder).u8string();
#else
    // mkdtemp overwrites the six X's in place, so pattern holds the real folder name afterwards.
    std::string pattern = std::string("/tmp/") + name + "XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    std::string folder = pattern + "/";
    setenv("TMPDIR", folder.c_str(), 1);
    return folder;
#endif
}

}  // namespace

std::string prepareLogFolder(LogMarker marker, const char* name) {
    // Initialised once per process: a later call's marker and name are ignored.
    static const std::string folder = [marker, name] {
        logFolder = makeFolder(name);
        std::atexit(removeFolder);
        const std::filesystem::path markerPath = std::filesystem::u8path(logFolder + "crvl_debug_on");
        if (marker == LogMarker::File) {
            std::ofstream(markerPath) << "on\n";
        } else if (marker == LogMarker::Directory) {
            std::filesystem::create_directory(markerPath);
        }
        return logFolder;
    }();
    return folder;
}

std::string logFilePath() {
    return logFolder + "crvl_debug.log";
}

bool fileExists(const std::string& path) {
    return std::filesystem::exists(std::filesystem::u8path(path));
}

bool removeLogFile() {
    // A missing log gives false without throwing, so tests can call this before anything was
    // logged.
    std::error_code error;
    return std::filesystem::remove(std::filesystem::u8path(logFilePath()), error);
}

std::vector<std::string> readLogLines() {
    std::vector<std::string> lines;
    std::ifstream file(std::filesystem::u8path(logFilePath()));
    std::string line;
    while (std::getline(file, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
    }
    return lines;
}
