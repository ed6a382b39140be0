#pragma once

#include <string>
#include <vector>

// The diagnostic log decides once per process whether it is on, so each test program runs in
// one of these set-ups, chosen before its first log call.
enum class LogMarker { None, File, Directory };

// Points the temporary directory (TMP and TEMP on Windows, TMPDIR elsewhere) at a fresh folder
// of this process, named `name` + the process id, with the marker as asked. The same folder for
// every later call; removed at exit. Returns the folder (UTF-8) with its trailing separator.
// The diagnostic log's own tests name it in Chinese, as a Chinese user name's Temp folder is.
std::string prepareLogFolder(LogMarker marker, const char* name = "crvl_log_test_");

// Path of the log file in that folder, and its lines without line ends ({} when missing).
std::string logFilePath();
bool fileExists(const std::string& path);
// Removes the log file; false when it could not (it is held open, say).
bool removeLogFile();
std::vector<std::string> readLogLines();

// The name the diagnostic log's own tests give their folder: a temporary folder under a Chinese
// user name, which the system's ANSI calls cannot name.
constexpr const char* kChineseFolderName = "crvl_日志_用户临时_";
