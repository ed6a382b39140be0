/*
 * Words the notices about saving a session and about a recording that stopped. Both take the facts
 * as plain values and build a fresh Notice, so nothing is kept between calls. The
 * stopped-recording format is shared: it titles the lasting notice and also serves as the detail
 * when a save finds nothing to write. clockText gives the time of day in the form such texts use.
 */
#include "app/notice_texts.h"

#include <cstdio>

namespace {

// "%s" stands for the values, in order.
const char* const kRecordingStoppedTitle = "会话记录在 %s 停止：%s";
const char* const kRecordingStoppedDetail = "测量仍在继续，但保存的文件只含停止前的报告；按 R 重置后重新开始记录";
const char* const kSavingTitle = "正在保存会话…";
const char* const kSavedTitle = "会话已保存";
const char* const kSavedUntilStopTitle = "会话已保存（记录在 %s 停止：%s）";
const char* const kOpenFolderLink = "打开文件夹";
const char* const kSaveFailedTitle = "会话保存失败";
const char* const kNothingToSaveReason = "还没有可保存的报告：请先开始测试并移动鼠标";
const char* const kNotRecordingReason = "程序正在退出，会话记录已关闭";

// The format with its "%s" replaced by the values in order (values may hold any character,
// "%" included).
std::string fill(const char* format, const std::string& first, const std::string& second) {
    std::string out;
    int used = 0;
    for (const char* p = format; *p != '\0'; ++p) {
        // A third "%s" would be copied as it stands. Reading p[1] is fine at the end of the
        // format, where it is the terminator.
        if (p[0] == '%' && p[1] == 's' && used < 2) {
            // The first match takes `first`, the next `second`: "%s - %s" with "14:03:07" and
            // "100%s" gives "14:03:07 - 100%s", since inserted values are not scanned again.
            out += used++ == 0 ? first : second;
            ++p;
        } else {
            out += *p;
        }
    }
    return out;
}

}  // namespace

std::string clockText(const SaveTime& time) {
    // "09:05:03" needs 9 bytes with its terminator; snprintf cuts anything longer than 15
    // characters.
    char text[16];
    std::snprintf(text, sizeof text, "%02d:%02d:%02d", time.hour, time.minute, time.second);
    return text;
}

Notice recordingStoppedNotice(const RecordingStopText& stop) {
    Notice notice;
    notice.title = fill(kRecordingStoppedTitle, stop.clock, stop.reason);
    notice.detail = kRecordingStoppedDetail;
    notice.kind = NoticeKind::Warning;
    return notice;
}

Notice saveNotice(const SaveNoticeFacts& facts) {
    Notice notice;
    switch (facts.stage) {
    case SaveStage::Saving:
        notice.title = kSavingTitle;
        notice.kind = NoticeKind::Information;
        break;
    case SaveStage::Saved:
        // A recording that stopped early still saves, but the title then says when and why, and
        // the kind rises to a warning.
        if (facts.stop) {
            notice.title = fill(kSavedUntilStopTitle, facts.stop->clock, facts.stop->reason);
            notice.kind = NoticeKind::Warning;
        } else {
            notice.title = kSavedTitle;
            notice.kind = NoticeKind::Information;
        }
        // Folder and link go with both outcomes, as files were written either way.
        notice.detail = facts.folder;
        notice.link = kOpenFolderLink;
        break;
    case SaveStage::Failed:
        notice.title = kSaveFailedTitle;
        notice.detail = facts.reason;
        notice.kind = NoticeKind::Error;
        break;
    case SaveStage::NothingToSave:
        // A recording that stopped before its first report is why there is nothing.
        notice.title = kSaveFailedTitle;
        // With a stop known, its time and reason replace the advice to start a test and move the
        // mouse.
        notice.detail =
            facts.stop ? fill(kRecordingStoppedTitle, facts.stop->clock, facts.stop->reason) : kNothingToSaveReason;
        notice.kind = NoticeKind::Error;
        break;
    case SaveStage::NotRecording:
        notice.title = kSaveFailedTitle;
        notice.detail = kNotRecordingReason;
        notice.kind = NoticeKind::Error;
        break;
    }
    return notice;
}
