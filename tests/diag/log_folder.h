#pragma once

#include <string>
#include <vector>

// The diagnostic log decides once per process whether it is on, so each test program runs in
// one of these set-ups, chosen before its first log call.
enum class LogMarker { None, File, Directory };

// Points the temporary directory (TMP and TEMP on Windows, TMPDIR elsewhere) at a fresh folder
// of this process, with the marker as asked. The same folder for every later call; removed at
// exit. Returns the folder with its trailing separator.
std::string prepareLogFolder(LogMarker marker);

// Path of the log file in that folder, and its lines without line ends ({} when missing).
std::string logFilePath();
bool fileExists(const std::string& path);
std::vector<std::string> readLogLines();
