#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

// Saving a session into the user's folder: three files named after the moment of the save,
// each written under a temporary name and renamed only once it is complete, so a failure
// (no folder, a full disk, a read-only folder) leaves no half file behind. The file system is
// reached through `SaveFileOps`: Windows in the program, recorders in the tests.

// A local date and time, to the second.
struct SaveTime {
    int year = 0;
    int month = 0;
    int day = 0;
    int hour = 0;
    int minute = 0;
    int second = 0;
};

// "corvelle-YYYYMMDD-HHMMSS".
std::string sessionFileStem(const SaveTime& time);

// Receives one piece of a file's contents; returns an empty text, or the system's reason why
// it could not be written.
using ChunkSink = std::function<std::string(const char* data, std::size_t size)>;

// Produces a file's contents into the sink in pieces; returns an empty text, or why it could not
// (the sink's own reason passed on, or its own).
using ContentWriter = std::function<std::string(const ChunkSink& sink)>;

// The file system as saving uses it. Every operation that can fail returns an empty text on
// success, else the system's reason (as the user should read it).
struct SaveFileOps {
    // Creates the folder when it is missing (its parent must exist); succeeds when it is there.
    std::function<std::string(const std::string& folder)> makeFolder;
    std::function<bool(const std::string& path)> exists;
    // Creates or truncates the file and fills it from the writer.
    std::function<std::string(const std::string& path, const ContentWriter& content)> writeFile;
    // Fails when `to` exists: a save never replaces another file.
    std::function<std::string(const std::string& from, const std::string& to)> rename;
    std::function<void(const std::string& path)> remove;
    char separator = '\\';
};

struct SavePart {
    const char* extension;  // ".trace"
    ContentWriter content;  // called in the order of the parts
};

struct SaveOutcome {
    bool ok = false;
    std::string folder;
    std::vector<std::string> files;  // the saved files' paths, in the order of the parts
    std::string reason;              // why it failed (empty when ok)
};

// Saves the parts as `folder` + separator + stem + extension, adding "-2", "-3", … to the stem
// while any of those names is taken. Every part is first written to its name plus ".tmp"; only
// when all are written are they renamed. On any failure every file this save made, temporary or
// renamed, is removed again.
SaveOutcome saveSessionFiles(const SaveFileOps& ops, const std::string& folder, const std::string& stem,
                             const std::vector<SavePart>& parts);
