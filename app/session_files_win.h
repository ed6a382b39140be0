#pragma once

#include <string>

#include "app/session_save.h"

// Saving on Windows: the user's Documents folder and the file operations behind SaveFileOps.
// Paths are UTF-8 in the program and wide only at the system's calls.

// Sets `folder` to Documents\Corvelle; returns an empty text, or why the system names no
// Documents folder.
std::string findSessionFolder(std::string& folder);

SaveFileOps windowsSaveFileOps();

// The local time now, for the files' names.
SaveTime localSaveTime();

// Unix time now in milliseconds.
int64_t unixTimeMs();

// Opens the folder in Explorer.
void openFolder(const std::string& folder);

// Removes the recording files in `folder` (ending in a separator) that processes which are gone
// left behind; those of a running dashboard (whatever its program file is called) stay. Called
// before this process takes its own lock, so a crashed process that had the same id is cleaned up too.
void removeStaleSpillFiles(const std::string& folder);

// The lock that tells other dashboards this process's recording in `folder` is alive
// (spillLockPath): held open from before the first segment until the segments are gone, and
// removed by the system when the process lets go of it, ended or crashed. `problem` says why it
// could not be taken (the recording then goes on without it).
struct SpillLock {
    void* handle = nullptr;
    std::string problem;
};
SpillLock holdSpillLock(const std::string& folder);
void releaseSpillLock(SpillLock& lock);
