#pragma once

#include <cstddef>
#include <cstdio>
#include <string>

// Files named by UTF-8 paths. The program keeps every path in UTF-8; on Windows this is where
// they turn wide (GetTempPathW, _wfopen, CreateFileW, DeleteFileW), so a temporary folder under a
// user name in Chinese works whatever the system's ANSI code page. Elsewhere (the native test
// builds) the paths go to the C library as they are.

// The temporary folder, ending in its separator; the current folder when the system names none
// or one too long.
std::string tempFolder();

#ifdef _WIN32
// The path as Windows' wide calls take it (UTF-16); empty for an empty path.
std::wstring widePath(const std::string& utf8);
#endif

// Whether a file or a folder of that path exists.
bool pathExists(const std::string& path);

// A stdio stream on the file, with fopen's modes; null when it cannot be opened.
std::FILE* openStream(const std::string& path, const char* mode);

// Removes the file; false when it is not removed (missing, or in use elsewhere).
bool removeFile(const std::string& path);

// A binary file read or written in whole buffers (the recording's segments). On Windows the
// system's own handle: each write reaches the system at once, and a failure keeps the system's
// own reason. Elsewhere a stdio stream, flushed at each write.
class BinaryFile {
public:
    BinaryFile() = default;
    ~BinaryFile();
    BinaryFile(const BinaryFile&) = delete;
    BinaryFile& operator=(const BinaryFile&) = delete;

    // Each returns false on failure, with the reason in reason().
    bool create(const std::string& path);  // new and empty (an older file of that name is replaced), for writing
    bool openToRead(const std::string& path);
    bool write(const void* data, std::size_t size);  // all of it, or a failure
    // Up to `size` bytes into `data`; `got` is less than `size` only at the file's end.
    bool read(void* data, std::size_t size, std::size_t& got);
    void close();
    bool isOpen() const;

    // Why the last call failed, in the system's words (the user's language on Windows).
    const std::string& reason() const { return failure; }
    // Whether it failed because the file (or its folder) is not there.
    bool notFound() const { return missing; }

private:
    void fail();

#ifdef _WIN32
    void* handle = nullptr;
#else
    std::FILE* stream = nullptr;
#endif
    std::string failure;
    bool missing = false;
};
