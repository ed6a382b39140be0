/*
 * Picks the one notice the dashboard shows from the conditions that hold this frame. buildNotice
 * walks a single if-chain, so the order of its branches is the priority and the first match hides
 * the rest. It keeps no state: timing and wording of the dropout, motion and recording notices
 * come from its callers. pickedTargetLinkNotice prepares the link argument from the device list.
 */
#include "app/notice.h"

namespace {

const char* const kNoAccessTitle = "无法读取鼠标报告 — 回报率将恒为 0";
const char* const kNoAccessDetail = "本程序没有读到鼠标输入的权限，请尝试以管理员身份运行";
const char* const kMonitorErrorDetail = "请确认鼠标已连接并正常工作；若有游戏或其他工具正在独占鼠标，请先退出";
const char* const kBackgroundTitle = "Corvelle 在后台，读数可能偏低";
const char* const kBackgroundFiguresTitle = "后台期间的读数仍计入最低和平均值，按 R 重置";

}  // namespace

Notice buildNotice(InputAccess status, const MonitorError& error, BackgroundNoticeKind background,
                   const Notice* saveNotice, const BackgroundThrottle& throttle, const LinkNotice& link,
                   const Notice& dropout, const Notice& motionLimited, const Notice& recordingStopped) {
    Notice notice;
    // Unknown counts as no access, so the error also shows while the right has not been
    // determined.
    if (status == InputAccess::Unknown || status == InputAccess::Denied) {
        notice.title = kNoAccessTitle;
        notice.detail = kNoAccessDetail;
        notice.kind = NoticeKind::Error;
    } else if (error.kind != 0) {
        notice.title = error.message;
        notice.detail = kMonitorErrorDetail;
        notice.kind = NoticeKind::Error;
    } else if (saveNotice != nullptr && !saveNotice->title.empty()) {
        // Copied whole, with its link and kind; an empty title falls through to the rules below.
        notice = *saveNotice;
    } else if (background == BackgroundNoticeKind::InBackground) {
        notice.title = kBackgroundTitle;
        notice.detail = throttleNoticeDetail(throttle);
        notice.kind = NoticeKind::Warning;
    } else if (!dropout.title.empty()) {
        notice = dropout;
        // Set explicitly because a Notice starts as Error.
        notice.kind = NoticeKind::Warning;
    } else if (!recordingStopped.title.empty()) {
        notice = recordingStopped;
        notice.kind = NoticeKind::Warning;
    } else if (background == BackgroundNoticeKind::FiguresIncluded) {
        notice.title = kBackgroundFiguresTitle;
        notice.kind = NoticeKind::Warning;
    } else if (!link.title.empty()) {
        notice.title = link.title;
        notice.detail = link.detail;
        notice.kind = NoticeKind::Warning;
    } else if (!motionLimited.title.empty()) {
        notice = motionLimited;
        notice.kind = NoticeKind::Warning;
    }
    return notice;
}

LinkNotice pickedTargetLinkNotice(const std::vector<MouseDevice>& devices, int32_t selectedDevice, bool targetChosen,
                                  float targetHz) {
    // The negative test comes before the cast: -1 as size_t would be huge, and an index past the
    // list's end yields an empty notice.
    if (!targetChosen || selectedDevice < 0 || static_cast<std::size_t>(selectedDevice) >= devices.size()) {
        return LinkNotice();
    }
    return linkCeilingNotice(devices[static_cast<std::size_t>(selectedDevice)].link, targetHz);
}
