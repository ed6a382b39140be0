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
    std::error_code ignored;
    std::filesystem::remove_all(std::filesystem::u8path(logFolder), ignored);
}

std::string makeFolder() {
#ifdef _WIN32
    char base[MAX_PATH] = {};
    if (GetTempPathA(MAX_PATH, base) == 0) throw std::runtime_error("GetTempPathA failed");
    std::string folder = std::string(base) + "crvl_log_test_" + std::to_string(GetCurrentProcessId()) + "\\";
    if (!CreateDirectoryA(folder.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS) {
        throw std::runtime_error("cannot create " + folder);
    }
    SetEnvironmentVariableA("TMP", folder.c_str());
    SetEnvironmentVariableA("TEMP", folder.c_str());
#else
    char pattern[] = "/tmp/crvl_log_test_XXXXXX";
    if (mkdtemp(pattern) == nullptr) throw std::runtime_error("mkdtemp failed");
    std::string folder = std::string(pattern) + "/";
    setenv("TMPDIR", folder.c_str(), 1);
#endif
    return folder;
}

}  // namespace

std::string prepareLogFolder(LogMarker marker) {
    static const std::string folder = [marker] {
        logFolder = makeFolder();
        std::atexit(removeFolder);
        const std::string markerPath = logFolder + "crvl_debug_on";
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

std::vector<std::string> readLogLines() {
    std::vector<std::string> lines;
    std::ifstream file(logFilePath());
    std::string line;
    while (std::getline(file, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
    }
    return lines;
}
