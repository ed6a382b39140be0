/*
 * Gives the program one set of file calls over two systems, of which one half is compiled:
 * Windows' wide calls, or the C library. A BinaryFile holds at most one open file; create and
 * openToRead close the previous one first, and the destructor closes the last. Failed opens, reads
 * and writes go through fail(), which takes the system's last error code, so it must run before
 * another call can change that code.
 */
#include "diag/utf8_files.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/stat.h>
#endif

#ifdef _WIN32

std::wstring widePath(const std::string& utf8) {
    if (utf8.empty()) return {};
    // The first call measures, the second fills. The length is passed explicitly, so no terminator
    // is counted; the string adds its own. The two bytes of "é" become one wide unit.
    const int length = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    std::wstring out(static_cast<std::size_t>(length), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), out.data(), length);
    return out;
}

namespace {

std::string utf8(const wchar_t* text, std::size_t size) {
    // The conversion call treats a size of 0 as an error, so an empty text is answered here.
    if (size == 0) return {};
    const int length = WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(size), nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<std::size_t>(length), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(size), out.data(), length, nullptr, nullptr);
    return out;
}

// The system's text for an error code in the user's language, without its line end; the code
// itself where the system has none.
std::string systemText(DWORD code) {
    wchar_t* buffer = nullptr;
    // With ALLOCATE_BUFFER the system allocates the text and stores its address through the cast
    // pointer, so LocalFree must release it. IGNORE_INSERTS leaves marks such as %1 alone, as no
    // arguments are passed for them.
    const DWORD length =
        FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS | FORMAT_MESSAGE_ALLOCATE_BUFFER,
                       nullptr, code, LANG_USER_DEFAULT, reinterpret_cast<LPWSTR>(&buffer), 0, nullptr);
    std::string text;
    if (length > 0 && buffer != nullptr) text = utf8(buffer, length);
    if (buffer != nullptr) LocalFree(buffer);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) text.pop_back();
    if (text.empty()) {
        char fallback[32];
        // Code 5 would give "0x00000005": 10 characters and the terminator, well within the
        // buffer.
        wsprintfA(fallback, "0x%08lX", static_cast<unsigned long>(code));
        text = fallback;
    }
    return text;
}

// The class marks a closed file with null, while the system's calls use INVALID_HANDLE_VALUE for
// no file.
HANDLE handleOf(void* handle) {
    return handle == nullptr ? INVALID_HANDLE_VALUE : static_cast<HANDLE>(handle);
}

}  // namespace

std::string tempFolder() {
    wchar_t buffer[MAX_PATH] = {};
    const DWORD length = GetTempPathW(MAX_PATH, buffer);
    // On success the length leaves out the terminator; for a path that does not fit, it is the
    // size needed. So anything above MAX_PATH - 1 means the buffer was not filled.
    if (length == 0 || length > MAX_PATH - 1) return ".\\";
    return utf8(buffer, length);
}

bool pathExists(const std::string& path) {
    return GetFileAttributesW(widePath(path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

std::FILE* openStream(const std::string& path, const char* mode) {
    return _wfopen(widePath(path).c_str(), widePath(mode).c_str());
}

bool removeFile(const std::string& path) {
    return DeleteFileW(widePath(path).c_str()) != 0;
}

BinaryFile::~BinaryFile() {
    close();
}

void BinaryFile::fail() {
    // Read first, because the calls made by systemText can replace the thread's last error.
    const DWORD code = GetLastError();
    missing = code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND;
    failure = systemText(code);
}

bool BinaryFile::create(const std::string& path) {
    close();
    // Others may open it (a save reads the segment the spill still writes), none may delete it.
    const HANDLE file = CreateFileW(widePath(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                    CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        fail();
        return false;
    }
    // Stored only once valid, so null remains the one mark of a closed file.
    handle = file;
    return true;
}

bool BinaryFile::openToRead(const std::string& path) {
    close();
    // Sharing write access is required here: the spill may still hold the segment open for
    // writing, and without it this open would fail. Deletion is not shared, so the file stays in
    // place while it is being read.
    const HANDLE file = CreateFileW(widePath(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        fail();
        return false;
    }
    handle = file;
    return true;
}

bool BinaryFile::write(const void* data, std::size_t size) {
    const char* p = static_cast<const char*>(data);
    while (size > 0) {
        // The system takes a 32-bit count, so larger buffers go out in pieces of at most 1 GiB: 3
        // GiB takes at least three writes.
        const DWORD piece = size > (1u << 30) ? (1u << 30) : static_cast<DWORD>(size);
        DWORD written = 0;
        if (!WriteFile(handleOf(handle), p, piece, &written, nullptr)) {
            fail();
            return false;
        }
        if (written == 0) {  // nothing taken and no error: the disk has no room
            // The call reported success and so left no useful code; this gives fail() one to turn
            // into a reason.
            SetLastError(ERROR_DISK_FULL);
            fail();
            return false;
        }
        p += written;
        size -= written;
    }
    return true;
}

bool BinaryFile::read(void* data, std::size_t size, std::size_t& got) {
    got = 0;
    char* p = static_cast<char*>(data);
    // One call may deliver less than asked, so it repeats until the buffer is full or the file
    // ends. A true with got below size therefore means the end, which readSpillCut relies on.
    while (got < size) {
        const std::size_t left = size - got;
        const DWORD piece = left > (1u << 30) ? (1u << 30) : static_cast<DWORD>(left);
        DWORD read = 0;
        if (!ReadFile(handleOf(handle), p + got, piece, &read, nullptr)) {
            fail();
            return false;
        }
        if (read == 0) break;  // the end of the file
        got += read;
    }
    return true;
}

void BinaryFile::close() {
    if (handle != nullptr) CloseHandle(static_cast<HANDLE>(handle));
    // Cleared so that a second close, such as the destructor's after an explicit one, does
    // nothing.
    handle = nullptr;
}

bool BinaryFile::isOpen() const {
    return handle != nullptr;
}

#else

// Host builds only: the portable code that writes files also runs in the native tests.

std::string tempFolder() {
    const char* tmp = std::getenv("TMPDIR");
    // An empty TMPDIR counts as unset, which also makes sure that back() below has a character to
    // look at.
    std::string directory = (tmp != nullptr && tmp[0] != '\0') ? std::string(tmp) : std::string("/tmp/");
    if (directory.back() != '/') directory += '/';
    return directory;
}

bool pathExists(const std::string& path) {
    struct stat info;
    return stat(path.c_str(), &info) == 0;
}

std::FILE* openStream(const std::string& path, const char* mode) {
    return std::fopen(path.c_str(), mode);
}

bool removeFile(const std::string& path) {
    return std::remove(path.c_str()) == 0;
}

BinaryFile::~BinaryFile() {
    close();
}

void BinaryFile::fail() {
    // Saved before other library calls can change errno. ENOENT covers a missing folder as well as
    // a missing file.
    const int code = errno;
    missing = code == ENOENT;
    failure = std::strerror(code);
}

bool BinaryFile::create(const std::string& path) {
    close();
    stream = std::fopen(path.c_str(), "wb");
    if (stream == nullptr) fail();
    return stream != nullptr;
}

bool BinaryFile::openToRead(const std::string& path) {
    close();
    stream = std::fopen(path.c_str(), "rb");
    if (stream == nullptr) fail();
    return stream != nullptr;
}

bool BinaryFile::write(const void* data, std::size_t size) {
    // Needs an open stream. The flush hands the bytes to the system, so a reader with its own
    // stream on the file can see them; a failed flush counts as a failed write.
    if (std::fwrite(data, 1, size, stream) == size && std::fflush(stream) == 0) return true;
    fail();
    return false;
}

bool BinaryFile::read(void* data, std::size_t size, std::size_t& got) {
    got = std::fread(data, 1, size, stream);
    // A short count alone does not tell the end of the file from an error; ferror does, and the
    // end is not a failure.
    if (got == size || !std::ferror(stream)) return true;
    fail();
    return false;
}

void BinaryFile::close() {
    if (stream != nullptr) std::fclose(stream);
    stream = nullptr;
}

bool BinaryFile::isOpen() const {
    return stream != nullptr;
}

#endif
