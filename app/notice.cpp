#include "app/notice.h"

namespace {

const char* const kNoAccessTitle = "无法读取鼠标报告 — 回报率将恒为 0";
const char* const kNoAccessDetail = "本程序没有读到鼠标输入的权限，请尝试以管理员身份运行";
const char* const kMonitorErrorDetail =
    "请确认鼠标已连接并正常工作；若有游戏或其他工具正在独占鼠标，请先退出";

}  // namespace

Notice buildNotice(InputAccess status, const MonitorError& error) {
    Notice notice;
    if (status == InputAccess::Unknown || status == InputAccess::Denied) {
        notice.title = kNoAccessTitle;
        notice.detail = kNoAccessDetail;
    } else if (error.kind != 0) {
        notice.title = error.message;
        notice.detail = kMonitorErrorDetail;
    }
    return notice;
}
