#include "app/session_files_win.h"

#include <windows.h>
#include <knownfolders.h>
#include <shellapi.h>
#include <shlobj.h>

#include "app/session_spill.h"
#include "input/system_error_text.h"
#include "input/text_conversion.h"

namespace {

constexpr const wchar_t* kFolderName = L"\\Corvelle";

std::wstring wide(const std::string& utf8) {
    if (utf8.empty()) return {};
    const int length = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    std::wstring out(static_cast<std::size_t>(length), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), out.data(), length);
    return out;
}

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
    const std::wstring path = wide(folder);
    if (CreateDirectoryW(path.c_str(), nullptr)) return {};
    const DWORD code = GetLastError();
    if (code == ERROR_ALREADY_EXISTS) {
        const DWORD attributes = GetFileAttributesW(path.c_str());
        if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return {};
    }
    return folder + ": " + systemMessage(code);
}

bool exists(const std::string& path) {
    return GetFileAttributesW(wide(path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

std::string writeFile(const std::string& path, const ContentWriter& content) {
    const HANDLE file =
        CreateFileW(wide(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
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
    if (MoveFileExW(wide(from).c_str(), wide(to).c_str(), MOVEFILE_WRITE_THROUGH)) return {};
    return failure(to);
}

void removeFile(const std::string& path) {
    DeleteFileW(wide(path).c_str());
}

}  // namespace

std::string sessionFolder(std::string& reason) {
    wchar_t* documents = nullptr;
    const HRESULT result = SHGetKnownFolderPath(FOLDERID_Documents, KF_FLAG_CREATE, nullptr, &documents);
    std::string folder;
    if (SUCCEEDED(result) && documents != nullptr) {
        folder = toUtf8(std::wstring(documents) + kFolderName);
    } else {
        reason = "Documents: " + systemMessage(static_cast<DWORD>(result));
    }
    CoTaskMemFree(documents);
    return folder;
}

SaveFileOps windowsSaveFileOps() {
    SaveFileOps ops;
    ops.makeFolder = makeFolder;
    ops.exists = exists;
    ops.writeFile = writeFile;
    ops.rename = renameFile;
    ops.remove = removeFile;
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
    ShellExecuteW(nullptr, L"open", wide(folder).c_str(), nullptr, nullptr, SW_SHOWNORMAL);
}

namespace {

// Whether a Corvelle runs under this process id. Ids are reused (under Wine, from the same small
// numbers in every session), so a running process under a dead one's id must be a Corvelle to count;
// one the system will not open for us (another user's) may be, and keeps its files.
bool corvelleRunning(uint32_t processId) {
    const HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, processId);
    if (process == nullptr) return GetLastError() != ERROR_INVALID_PARAMETER;
    DWORD code = 0;
    bool running = !GetExitCodeProcess(process, &code) || code == STILL_ACTIVE;
    wchar_t image[MAX_PATH];
    DWORD length = MAX_PATH;
    if (running && QueryFullProcessImageNameW(process, 0, image, &length)) {
        running = imageIsCorvelle(toUtf8(std::wstring(image, length)));
    }
    CloseHandle(process);
    return running;
}

}  // namespace

void removeStaleSpillFiles(const std::string& folder) {
    WIN32_FIND_DATAW found;
    const HANDLE search = FindFirstFileW(wide(folder + kSpillFilePrefix + "*.spill").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) return;
    const uint32_t self = GetCurrentProcessId();
    do {
        const std::string name = toUtf8(found.cFileName);
        uint32_t owner = 0;
        if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 || !spillFileOwner(name, owner)) continue;
        if (owner == self || corvelleRunning(owner)) continue;
        DeleteFileW(wide(folder + name).c_str());  // a file still open elsewhere stays
    } while (FindNextFileW(search, &found));
    FindClose(search);
}
