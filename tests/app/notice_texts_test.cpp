/*
 * Checks the Chinese texts of the notices about saving a session and about a recording that
 * stopped. The facts of a save go into saveNotice, whose title, detail, link and kind are compared
 * one by one. A stop, given as a moment and a reason already in text form, can change a save's
 * notice or make a notice of its own through recordingStoppedNotice.
 */
#include "app/notice_texts.h"

#include <gtest/gtest.h>

#include <string>

namespace {

const std::string kFolder = "C:\\users\\me\\Documents\\Corvelle";
// The reason ends in its own full stop, so the expected texts also show that it goes in unaltered:
// the title of a save after a stop ends in "。）".
const std::string kDiskFull = "C:\\users\\me\\Temp\\corvelle-session-12-3.spill: 磁盘空间不足。";

// Hour, minute and second are each padded to two digits, so 5, 41 and 7 give "05:41:07"; the date
// does not appear in the text.
TEST(ClockText, TwoDigitsEach) {
    EXPECT_EQ(clockText(SaveTime{2026, 12, 14, 5, 41, 7}), "05:41:07");
    EXPECT_EQ(clockText(SaveTime{2026, 12, 14, 23, 59, 59}), "23:59:59");
    EXPECT_EQ(clockText(SaveTime{2026, 12, 14, 0, 0, 0}), "00:00:00");
}

// The stop matters in two stages. After a successful save it extends the title and turns the kind
// into a warning, while with nothing to save it replaces the advice to start a test as the detail.
// A failed save shows its own problem, the same with or without a stop.
TEST(SaveNotice, EachStageWithAndWithoutAStoppedRecording) {
    const RecordingStopText stop{"14:03:27", kDiskFull};
    struct Case {
        const char* name;
        SaveNoticeFacts facts;
        std::string title;
        std::string detail;
        std::string link;
        NoticeKind kind;
    };
    const Case cases[] = {
        {"saving", {SaveStage::Saving, "", "", std::nullopt}, "正在保存会话…", "", "", NoticeKind::Information},
        {"saved",
         {SaveStage::Saved, kFolder, "", std::nullopt},
         "会话已保存",
         kFolder,
         "打开文件夹",
         NoticeKind::Information},
        {"saved after the recording stopped",
         {SaveStage::Saved, kFolder, "", stop},
         "会话已保存（记录在 14:03:27 停止：" + kDiskFull + "）",
         kFolder,
         "打开文件夹",
         NoticeKind::Warning},
        {"failed",
         {SaveStage::Failed, "", "D:\\Corvelle: 拒绝访问。", std::nullopt},
         "会话保存失败",
         "D:\\Corvelle: 拒绝访问。",
         "",
         NoticeKind::Error},
        {"failed after the recording stopped",
         {SaveStage::Failed, "", "D:\\Corvelle: 拒绝访问。", stop},
         "会话保存失败",
         "D:\\Corvelle: 拒绝访问。",
         "",
         NoticeKind::Error},
        {"nothing to save",
         {SaveStage::NothingToSave, "", "", std::nullopt},
         "会话保存失败",
         "还没有可保存的报告：请先开始测试并移动鼠标",
         "",
         NoticeKind::Error},
        {"nothing to save: stopped before the first report",
         {SaveStage::NothingToSave, "", "", stop},
         "会话保存失败",
         "会话记录在 14:03:27 停止：" + kDiskFull,
         "",
         NoticeKind::Error},
        {"the recorder has closed",
         {SaveStage::NotRecording, "", "", std::nullopt},
         "会话保存失败",
         "程序正在退出，会话记录已关闭",
         "",
         NoticeKind::Error},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Notice notice = saveNotice(c.facts);
        EXPECT_EQ(notice.title, c.title);
        EXPECT_EQ(notice.detail, c.detail);
        EXPECT_EQ(notice.link, c.link);
        EXPECT_EQ(notice.kind, c.kind);
    }
}

TEST(RecordingStoppedNotice, AWarningWithTheMomentAndTheReason) {
    const Notice notice = recordingStoppedNotice({"09:05:00", kDiskFull});
    EXPECT_EQ(notice.title, "会话记录在 09:05:00 停止：" + kDiskFull);
    EXPECT_EQ(notice.detail, "测量仍在继续，但保存的文件只含停止前的报告；按 R 重置后重新开始记录");
    EXPECT_EQ(notice.link, "");
    EXPECT_EQ(notice.kind, NoticeKind::Warning);
    // A reason is put in as it is, a "%s" in it included.
    EXPECT_EQ(recordingStoppedNotice({"09:05:00", "100%s full"}).title, "会话记录在 09:05:00 停止：100%s full");
}

}  // namespace
