// The recording's lock and the start-up's cleanup across processes, in a temporary folder whose
// name is Chinese. Other dashboards are this program started again as "Corvelle (1).exe" (a
// second download's name) with --hold-recording: it takes its lock, records two segments and waits
// to be killed.
#include "app/session_files_win.h"

#include <windows.h>
#include <shellapi.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "app/session_spill.h"
#include "diag/utf8_files.h"

namespace {

constexpr const wchar_t* kHoldArgument = L"--hold-recording";
constexpr DWORD kHoldMs = 60000;       // a holder the test forgot ends by itself
constexpr DWORD kReadyWaitMs = 20000;  // a Wine process can take seconds to start
constexpr const char* kProgramName = "Corvelle (1).exe";

std::string readyPath(const std::string& folder, DWORD processId) {
    return folder + "ready-" + std::to_string(processId);
}

// As another running dashboard: lock, then segments (the first one closed), then ready.
int holdRecording() {
    const std::string folder = tempFolder();
    SpillLock lock = holdSpillLock(folder);
    if (!lock.problem.empty()) return 2;
    SpillSettings settings;
    settings.pathPrefix = spillPathPrefix(folder, GetCurrentProcessId());
    settings.segmentBytes = 64;
    SessionSpill spill(settings);
    std::vector<RecordedReport> reports(30);
    for (std::size_t i = 0; i < reports.size(); ++i) reports[i].timeNs = 1'000'000 * static_cast<int64_t>(i);
    spill.add(reports.data(), reports.size());
    if (!spill.problem().empty()) return 3;
    std::FILE* ready = openStream(readyPath(folder, GetCurrentProcessId()), "w");
    if (ready == nullptr) return 4;
    std::fclose(ready);
    Sleep(kHoldMs);
    return 0;
}

bool exists(const std::string& path) {
    return pathExists(path);
}

bool waitFor(DWORD ms, const std::function<bool()>& done) {
    for (DWORD waited = 0; !done(); waited += 50) {
        if (waited >= ms) return false;
        Sleep(50);
    }
    return true;
}

class RecordingLock : public ::testing::Test {
protected:
    void SetUp() override {
        wchar_t base[MAX_PATH] = {};
        ASSERT_GT(GetTempPathW(MAX_PATH, base), 0u);
        saved = base;
        folderPath = std::filesystem::path(base) / (L"用户临时-" + std::to_wstring(GetCurrentProcessId()));
        std::filesystem::remove_all(folderPath);
        ASSERT_TRUE(std::filesystem::create_directories(folderPath));
        // Every dashboard started from here takes this as its temporary folder.
        const std::wstring withSeparator = folderPath.wstring() + L"\\";
        SetEnvironmentVariableW(L"TMP", withSeparator.c_str());
        SetEnvironmentVariableW(L"TEMP", withSeparator.c_str());
        folder = tempFolder();
        ASSERT_EQ(folder, folderPath.u8string() + "\\");

        wchar_t self[MAX_PATH] = {};
        ASSERT_GT(GetModuleFileNameW(nullptr, self, MAX_PATH), 0u);
        program = folderPath / std::filesystem::u8path(kProgramName);
        ASSERT_TRUE(CopyFileW(self, program.wstring().c_str(), FALSE)) << GetLastError();
    }

    void TearDown() override {
        for (PROCESS_INFORMATION& process : started) kill(process);
        SetEnvironmentVariableW(L"TMP", saved.wstring().c_str());
        SetEnvironmentVariableW(L"TEMP", saved.wstring().c_str());
        std::error_code ignored;
        std::filesystem::remove_all(folderPath, ignored);
    }

    // Another dashboard, running and recording; its process id (0 if it did not get ready).
    DWORD startDashboard() {
        std::wstring commandLine = L"\"" + program.wstring() + L"\" " + kHoldArgument;
        STARTUPINFOW startup = {};
        startup.cb = sizeof startup;
        PROCESS_INFORMATION process = {};
        if (!CreateProcessW(program.wstring().c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                            &startup, &process)) {
            ADD_FAILURE() << "CreateProcessW failed: " << GetLastError();
            return 0;
        }
        CloseHandle(process.hThread);
        process.hThread = nullptr;
        started.push_back(process);
        const bool ready = waitFor(kReadyWaitMs, [&] {
            return exists(readyPath(folder, process.dwProcessId)) ||
                   WaitForSingleObject(process.hProcess, 0) == WAIT_OBJECT_0;
        });
        DWORD code = STILL_ACTIVE;
        GetExitCodeProcess(process.hProcess, &code);
        EXPECT_TRUE(ready && code == STILL_ACTIVE) << "the other dashboard ended with " << code;
        return ready && code == STILL_ACTIVE ? process.dwProcessId : 0;
    }

    // Ends it as a crash would: no clean-up of its own.
    void crash(DWORD processId) {
        for (PROCESS_INFORMATION& process : started) {
            if (process.dwProcessId == processId) kill(process);
        }
    }

    static void kill(PROCESS_INFORMATION& process) {
        if (process.hProcess == nullptr) return;
        TerminateProcess(process.hProcess, 9);
        WaitForSingleObject(process.hProcess, INFINITE);
        CloseHandle(process.hProcess);
        process.hProcess = nullptr;
    }

    std::string segment(DWORD processId, int index) const {
        return spillPathPrefix(folder, processId) + std::to_string(index) + ".spill";
    }

    std::string lock(DWORD processId) const { return spillLockPath(folder, processId); }

    void makeFile(const std::string& path) {
        std::FILE* file = openStream(path, "wb");
        ASSERT_NE(file, nullptr) << path;
        std::fputs("leftover", file);
        std::fclose(file);
    }

    std::filesystem::path saved;
    std::filesystem::path folderPath;
    std::filesystem::path program;
    std::string folder;
    std::vector<PROCESS_INFORMATION> started;
};

TEST_F(RecordingLock, ARunningDashboardsLockCannotBeRemovedByAnotherProcess) {
    const DWORD other = startDashboard();
    ASSERT_NE(other, 0u);
    ASSERT_TRUE(exists(lock(other)));
    EXPECT_FALSE(DeleteFileW(std::filesystem::u8path(lock(other)).wstring().c_str()));
    const DWORD code = GetLastError();
    EXPECT_TRUE(code == ERROR_SHARING_VIOLATION || code == ERROR_ACCESS_DENIED) << code;
    EXPECT_TRUE(exists(lock(other)));

    // Killed, the system removes it.
    crash(other);
    EXPECT_TRUE(waitFor(5000, [&] { return !exists(lock(other)); })) << "the lock outlived its process";
    EXPECT_TRUE(exists(segment(other, 0)));  // the crash leaves its segments behind
}

// What a start-up's cleanup removes, in one folder holding every case at once.
TEST_F(RecordingLock, TheCleanupRemovesOnlyWhatNoRunningDashboardHolds) {
    const DWORD running = startDashboard();
    const DWORD crashed = startDashboard();
    ASSERT_NE(running, 0u);
    ASSERT_NE(crashed, 0u);
    crash(crashed);
    ASSERT_TRUE(waitFor(5000, [&] { return !exists(lock(crashed)); }));
    // A lock the system left (a power cut) that nobody holds, with its owner's segment.
    constexpr DWORD kPowerCut = 4000000;
    makeFile(lock(kPowerCut));
    makeFile(segment(kPowerCut, 0));
    // A crashed process that had this process's id: its files are cleaned before this process
    // takes its own lock.
    const DWORD self = GetCurrentProcessId();
    makeFile(segment(self, 0));
    makeFile(folder + "crvl_debug.log");

    struct Expected {
        std::string path;
        bool stays;
        const char* why;
    };
    const Expected table[] = {
        {segment(running, 0), true, "a running dashboard's closed segment"},
        {segment(running, 1), true, "a running dashboard's segment being written"},
        {lock(running), true, "a running dashboard's lock"},
        {segment(crashed, 0), false, "a crashed dashboard's segment"},
        {segment(crashed, 1), false, "a crashed dashboard's last segment"},
        {lock(kPowerCut), false, "a lock nobody holds"},
        {segment(kPowerCut, 0), false, "the segment of a lock nobody holds"},
        {segment(self, 0), false, "a segment of an earlier process with this id"},
        {folder + "crvl_debug.log", true, "another file"},
        {program.u8string(), true, "another file"},
    };
    for (const Expected& e : table) ASSERT_TRUE(exists(e.path)) << e.why << ": " << e.path;

    removeStaleSpillFiles(folder);
    for (const Expected& e : table) EXPECT_EQ(exists(e.path), e.stays) << e.why << ": " << e.path;

    // Once it has ended, the next start removes its files too.
    crash(running);
    removeStaleSpillFiles(folder);
    EXPECT_FALSE(exists(segment(running, 0)));
    EXPECT_FALSE(exists(lock(running)));
}

TEST_F(RecordingLock, IsHeldUntilReleasedAndThenGone) {
    SpillLock held = holdSpillLock(folder);
    ASSERT_EQ(held.problem, "");
    const std::string path = lock(GetCurrentProcessId());
    EXPECT_TRUE(exists(path));
    releaseSpillLock(held);
    EXPECT_FALSE(exists(path));

    // A folder that is not there: the reason names the call and the file.
    SpillLock failed = holdSpillLock(folder + "没有\\");
    EXPECT_NE(failed.problem.find("CreateFileW"), std::string::npos) << failed.problem;
    EXPECT_NE(failed.problem.find("没有"), std::string::npos) << failed.problem;
    EXPECT_EQ(failed.handle, nullptr);
}

}  // namespace

int main(int argc, char** argv) {
    int count = 0;
    wchar_t** arguments = CommandLineToArgvW(GetCommandLineW(), &count);
    const bool hold = arguments != nullptr && count == 2 && std::wstring(arguments[1]) == kHoldArgument;
    LocalFree(arguments);
    if (hold) return holdRecording();
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
