#include "app/session_files_win.h"

#include <windows.h>
#include <knownfolders.h>
#include <shellapi.h>
#include <shlobj.h>

#include <vector>

#include "app/session_spill.h"
#include "diag/utf8_files.h"
#include "input/system_error_text.h"
#include "input/text_conversion.h"

namespace {

constexpr const wchar_t* kFolderName = L"\\Corvelle";

// The system's text for an error code, as the user's language gives it; the code itself where
// the system has no text for it.
std::string systemMessage(DWORD code) {
    std::string text = systemErrorText(code);
    if (text.empty()) {
        char fallback[32];
        wsprintfA(fallback, "0x%08lX", static_cast<unsigned long>(code));
        text = fallback;
    }
    return text;
}

// "path: reason" of the last error.
std::string failure(const std::string& path) {
    const DWORD code = GetLastError();
    return path + ": " + systemMessage(code);
}

std::string makeFolder(const std::string& folder) {
    const std::wstring path = widePath(folder);
    if (CreateDirectoryW(path.c_str(), nullptr)) return {};
    const DWORD code = GetLastError();
    if (code == ERROR_ALREADY_EXISTS) {
        const DWORD attributes = GetFileAttributesW(path.c_str());
        if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return {};
    }
    return folder + ": " + systemMessage(code);
}

bool exists(const std::string& path) {
    return GetFileAttributesW(widePath(path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

std::string writeFile(const std::string& path, const ContentWriter& content) {
    const HANDLE file =
        CreateFileW(widePath(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return failure(path);
    std::string problem = content([&](const char* data, std::size_t size) -> std::string {
        while (size > 0) {
            const DWORD piece = size > (1u << 30) ? (1u << 30) : static_cast<DWORD>(size);
            DWORD written = 0;
            if (!WriteFile(file, data, piece, &written, nullptr)) return failure(path);
            data += written;
            size -= written;
        }
        return {};
    });
    // On disk before it gets its name, so a crash cannot leave a named file that is empty.
    if (problem.empty() && !FlushFileBuffers(file)) problem = failure(path);
    if (!CloseHandle(file) && problem.empty()) problem = failure(path);
    return problem;
}

std::string renameFile(const std::string& from, const std::string& to) {
    if (MoveFileExW(widePath(from).c_str(), widePath(to).c_str(), MOVEFILE_WRITE_THROUGH)) return {};
    return failure(to);
}

}  // namespace

std::string findSessionFolder(std::string& folder) {
    wchar_t* documents = nullptr;
    const HRESULT result = SHGetKnownFolderPath(FOLDERID_Documents, KF_FLAG_CREATE, nullptr, &documents);
    std::string reason;
    if (SUCCEEDED(result) && documents != nullptr) {
        folder = toUtf8(std::wstring(documents) + kFolderName);
    } else {
        reason = "Documents: " + systemMessage(static_cast<DWORD>(result));
    }
    CoTaskMemFree(documents);
    return reason;
}

SaveFileOps windowsSaveFileOps() {
    SaveFileOps ops;
    ops.makeFolder = makeFolder;
    ops.exists = exists;
    ops.writeFile = writeFile;
    ops.rename = renameFile;
    ops.remove = [](const std::string& path) { removeFile(path); };
    ops.separator = '\\';
    return ops;
}

SaveTime localSaveTime() {
    SYSTEMTIME now;
    GetLocalTime(&now);
    return {now.wYear, now.wMonth, now.wDay, now.wHour, now.wMinute, now.wSecond};
}

int64_t unixTimeMs() {
    FILETIME now;
    GetSystemTimeAsFileTime(&now);
    const uint64_t ticks = (static_cast<uint64_t>(now.dwHighDateTime) << 32) | now.dwLowDateTime;
    constexpr uint64_t kUnixEpochTicks = 116444736000000000ull;  // 1970-01-01 in 100 ns since 1601
    return static_cast<int64_t>((ticks - kUnixEpochTicks) / 10000);
}

void openFolder(const std::string& folder) {
    ShellExecuteW(nullptr, L"open", widePath(folder).c_str(), nullptr, nullptr, SW_SHOWNORMAL);
}

namespace {

// Whether the process that owns `folder`'s files under this id is gone: its lock is not held.
// Removing the lock is the test. A running dashboard holds it open without delete sharing, so the
// system refuses (a sharing violation); a lock nobody holds is removed (after a crash the system
// has already removed it, having been asked to on its last close). Anything else the system
// answers (no right to it, say) keeps the files: they may be a running dashboard's.
bool spillOwnerGone(const std::string& folder, uint32_t processId) {
    if (DeleteFileW(widePath(spillLockPath(folder, processId)).c_str())) return true;
    const DWORD code = GetLastError();
    return code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND;
}

}  // namespace

void removeStaleSpillFiles(const std::string& folder) {
    std::vector<std::string> names;
    WIN32_FIND_DATAW found;
    const HANDLE search = FindFirstFileW(widePath(folder + kSpillFilePrefix + "*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) return;
    do {
        if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) names.push_back(toUtf8(found.cFileName));
    } while (FindNextFileW(search, &found));
    FindClose(search);
    const auto gone = [&](uint32_t processId) { return spillOwnerGone(folder, processId); };
    for (const std::string& name : staleSpillFiles(names, gone)) {
        DeleteFileW(widePath(folder + name).c_str());  // a file still open elsewhere stays
    }
}

SpillLock holdSpillLock(const std::string& folder) {
    SpillLock lock;
    const std::string path = spillLockPath(folder, GetCurrentProcessId());
    // No sharing of deletion: another dashboard's cleanup cannot remove it while this process
    // holds it, and the system removes it at the last close, however the process ends.
    const HANDLE file = CreateFileW(widePath(path).c_str(), GENERIC_WRITE | DELETE, FILE_SHARE_READ, nullptr,
                                    CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        lock.problem = "CreateFileW failed: " + failure(path);
        return lock;
    }
    lock.handle = file;
    return lock;
}

void releaseSpillLock(SpillLock& lock) {
    if (lock.handle != nullptr) CloseHandle(static_cast<HANDLE>(lock.handle));
    lock.handle = nullptr;
}
