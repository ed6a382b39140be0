/*
 * Checks how a session's parts are saved as one set of files, without touching a disk. FakeFiles
 * supplies the file operations from in-memory maps, and text() supplies content that arrives in
 * pieces. Each test passes fs.ops() to saveSessionFiles, then compares the outcome with what the
 * maps hold afterwards. The tests pin down an all-or-nothing rule: either the whole set gets its
 * final names, or nothing of the save remains and the failing step's reason is returned unchanged.
 */
#include "app/session_save.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

// An in-memory folder tree that can be told to fail one kind of operation on one path.
struct FakeFiles {
    // Without a trailing backslash, because makeFolder looks up the parent as the text before the
    // last backslash: "D:\Corvelle" gives "D:".
    std::set<std::string> folders{"D:"};
    std::map<std::string, std::string> files;
    std::string failOn;         // "mkdir", "write", "rename"
    std::string failPath;       // the operation fails only for this path (any path when empty)
    std::size_t failAfter = 0;  // write: bytes accepted before the failure
    // Holds mkdir, write and rename attempts, including refused ones, since each is logged before
    // its checks. Calls to exists and remove are not logged.
    std::vector<std::string> log;

    bool failing(const std::string& op, const std::string& path) const {
        return failOn == op && (failPath.empty() || failPath == path);
    }

    // The operations capture this object by pointer, so it must outlive them and stay where it is.
    SaveFileOps ops() {
        SaveFileOps o;
        o.makeFolder = [this](const std::string& folder) -> std::string {
            log.push_back("mkdir " + folder);
            if (failing("mkdir", folder)) return "拒绝访问。";
            if (files.count(folder)) return "当文件已存在时，无法创建该文件。";
            const std::string parent = folder.substr(0, folder.rfind('\\'));
            if (!folders.count(parent)) return "系统找不到指定的路径。";
            // Inserting a folder that is already there changes nothing and still succeeds, so a
            // second save into the same folder gets past this step.
            folders.insert(folder);
            return {};
        };
        o.exists = [this](const std::string& path) { return files.count(path) > 0 || folders.count(path) > 0; };
        o.writeFile = [this](const std::string& path, const ContentWriter& content) -> std::string {
            log.push_back("write " + path);
            // The entry exists before any content arrives, so a failed write leaves a partial file
            // that the save has to remove.
            std::string& data = files[path];
            data.clear();
            return content([&](const char* bytes, std::size_t size) -> std::string {
                // Accepted pieces never take the size past failAfter, so the subtraction below
                // cannot wrap. With failAfter 5 and a first piece of 12 bytes, 5 bytes are kept
                // and the write fails.
                if (failing("write", path) && data.size() + size > failAfter) {
                    data.append(bytes, failAfter - data.size());
                    return "磁盘空间不足。";
                }
                data.append(bytes, size);
                return {};
            });
        };
        o.rename = [this](const std::string& from, const std::string& to) -> std::string {
            log.push_back("rename " + from + " " + to);
            // The failure is matched against the new name, so a case that refuses a rename gives
            // the final path, not the .tmp one.
            if (failing("rename", to)) return "拒绝访问。";
            // A taken name is refused rather than overwritten, so a save that picked one would
            // fail here instead of losing the earlier file.
            if (files.count(to)) return "当文件已存在时，无法创建该文件。";
            files[to] = files[from];
            files.erase(from);
            return {};
        };
        o.remove = [this](const std::string& path) { files.erase(path); };
        return o;
    }
};

// The body is captured by value, so the writer stays usable after the caller's string is gone.
ContentWriter text(std::string body) {
    return [body](const ChunkSink& sink) -> std::string {
        // In two pieces, as a large file would come.
        const std::size_t half = body.size() / 2;
        // A problem from the first piece must end the writer at once; going on would let the
        // second piece's result hide it.
        std::string problem = sink(body.data(), half);
        if (!problem.empty()) return problem;
        return sink(body.data() + half, body.size() - half);
    };
}

// The order matters: the tests refer to these parts by index and expect the writes and renames in
// this sequence.
std::vector<SavePart> threeParts() {
    return {{".trace", text("report 1\nreport 1000001\n")},
            {".json", text("{\"summary\":{}}\n")},
            {".svg", text("<svg/>")}};
}

const std::string kFolder = "D:\\Corvelle";
const std::string kStem = "corvelle-20261214-054107";

TEST(SessionFileStem, DateAndTimeWithLeadingZeros) {
    EXPECT_EQ(sessionFileStem({2026, 12, 14, 5, 41, 7}), "corvelle-20261214-054107");
    EXPECT_EQ(sessionFileStem({2027, 1, 2, 23, 59, 59}), "corvelle-20270102-235959");
}

TEST(SaveSessionFiles, CreatesTheFolderAndWritesEachFileUnderATemporaryNameFirst) {
    FakeFiles fs;
    const SaveOutcome outcome = saveSessionFiles(fs.ops(), kFolder, kStem, threeParts());
    ASSERT_TRUE(outcome.ok) << outcome.reason;
    EXPECT_EQ(outcome.folder, kFolder);
    const std::string base = kFolder + "\\" + kStem;
    EXPECT_EQ(outcome.files, (std::vector<std::string>{base + ".trace", base + ".json", base + ".svg"}));
    EXPECT_EQ(fs.files.size(), 3u);
    EXPECT_EQ(fs.files[base + ".trace"], "report 1\nreport 1000001\n");
    EXPECT_EQ(fs.files[base + ".json"], "{\"summary\":{}}\n");
    EXPECT_EQ(fs.files[base + ".svg"], "<svg/>");
    // Every file is complete before any is renamed into place.
    const std::vector<std::string> expected = {
        "mkdir " + kFolder,
        "write " + base + ".trace.tmp",
        "write " + base + ".json.tmp",
        "write " + base + ".svg.tmp",
        "rename " + base + ".trace.tmp " + base + ".trace",
        "rename " + base + ".json.tmp " + base + ".json",
        "rename " + base + ".svg.tmp " + base + ".svg",
    };
    EXPECT_EQ(fs.log, expected);
}

// One taken name moves the whole set. Only the .json is taken at first, yet the .trace becomes -2
// as well, so the files of a save share one stem. The next save finds -2 taken and goes to -3.
TEST(SaveSessionFiles, AnExistingFolderIsUsedAndTakenNamesAreNotReplaced) {
    FakeFiles fs;
    fs.folders.insert(kFolder);
    fs.files[kFolder + "\\" + kStem + ".json"] = "an earlier save";
    const SaveOutcome first = saveSessionFiles(fs.ops(), kFolder, kStem, threeParts());
    ASSERT_TRUE(first.ok) << first.reason;
    EXPECT_EQ(first.files[0], kFolder + "\\" + kStem + "-2.trace");
    EXPECT_EQ(fs.files[kFolder + "\\" + kStem + ".json"], "an earlier save");
    const SaveOutcome second = saveSessionFiles(fs.ops(), kFolder, kStem, threeParts());
    ASSERT_TRUE(second.ok) << second.reason;
    EXPECT_EQ(second.files[2], kFolder + "\\" + kStem + "-3.svg");
}

struct FailureCase {
    const char* name;
    std::string failOn;
    std::string failPath;
    std::size_t failAfter;
    std::string reason;
};

// The cases stop the save at different depths. When the last rename is refused, the .trace and
// .json already have their final names and must be removed too, while keep.txt, which was there
// before, must survive.
TEST(SaveSessionFiles, AFailureLeavesNoFileOfThisSaveAndGivesTheSystemsReason) {
    const std::string base = kFolder + "\\" + kStem;
    const FailureCase cases[] = {
        {"folder cannot be made", "mkdir", "", 0, "拒绝访问。"},
        {"disk full in the trace", "write", base + ".trace.tmp", 5, "磁盘空间不足。"},
        {"disk full in the picture", "write", base + ".svg.tmp", 2, "磁盘空间不足。"},
        {"first rename refused", "rename", base + ".trace", 0, "拒绝访问。"},
        {"last rename refused", "rename", base + ".svg", 0, "拒绝访问。"},
    };
    for (const FailureCase& c : cases) {
        SCOPED_TRACE(c.name);
        FakeFiles fs;
        // The folder exists in each case, so the first one also shows that makeFolder is called
        // for an existing folder and that its refusal ends the save.
        fs.folders.insert(kFolder);
        fs.files["D:\\Corvelle\\keep.txt"] = "the user's own file";
        fs.failOn = c.failOn;
        fs.failPath = c.failPath;
        fs.failAfter = c.failAfter;
        const SaveOutcome outcome = saveSessionFiles(fs.ops(), kFolder, kStem, threeParts());
        EXPECT_FALSE(outcome.ok);
        EXPECT_EQ(outcome.reason, c.reason);
        EXPECT_TRUE(outcome.files.empty());
        EXPECT_EQ(fs.files.size(), 1u) << "left behind: " << (fs.files.rbegin()->first);
        EXPECT_EQ(fs.files.count("D:\\Corvelle\\keep.txt"), 1u);
    }
}

// The exists operation answers true for files and folders alike, so it is makeFolder's refusal
// that tells them apart. The plain file must remain.
TEST(SaveSessionFiles, APlainFileWhereTheFolderShouldBeFails) {
    FakeFiles fs;
    fs.files[kFolder] = "not a folder";
    const SaveOutcome outcome = saveSessionFiles(fs.ops(), kFolder, kStem, threeParts());
    EXPECT_FALSE(outcome.ok);
    EXPECT_EQ(outcome.reason, "当文件已存在时，无法创建该文件。");
    EXPECT_EQ(fs.files.size(), 1u);
}

TEST(SaveSessionFiles, AWriterThatFailsByItselfIsUndoneToo) {
    FakeFiles fs;
    std::vector<SavePart> parts = threeParts();
    // Here the file operations all work and the content itself reports the problem. By then the
    // .trace.tmp is complete and the .json.tmp holds one byte, and both must go.
    parts[1].content = [](const ChunkSink& sink) -> std::string {
        sink("{", 1);
        return "the recording could not be read";
    };
    const SaveOutcome outcome = saveSessionFiles(fs.ops(), kFolder, kStem, parts);
    EXPECT_FALSE(outcome.ok);
    EXPECT_EQ(outcome.reason, "the recording could not be read");
    EXPECT_TRUE(fs.files.empty());
}

}  // namespace
