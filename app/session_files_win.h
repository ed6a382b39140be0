#pragma once

#include <string>

#include "app/session_save.h"

// Saving on Windows: the user's Documents folder and the file operations behind SaveFileOps.
// Paths are UTF-8 in the program and wide only at the system's calls.

// Documents\Corvelle; empty, with `reason` set, when the system does not name a Documents folder.
std::string sessionFolder(std::string& reason);

SaveFileOps windowsSaveFileOps();

// The local time now, for the files' names.
SaveTime localSaveTime();

// Unix time now in milliseconds.
int64_t unixTimeMs();

// Opens the folder in Explorer.
void openFolder(const std::string& folder);

// Removes the recording files in `folder` (ending in a separator) that processes which are gone
// left behind; those of running processes (another Corvelle) stay.
void removeStaleSpillFiles(const std::string& folder);
