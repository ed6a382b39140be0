#include "app/notice.h"

#include <gtest/gtest.h>

#include <string>

namespace {

const std::string kNoAccessTitle = "无法读取鼠标报告 — 回报率将恒为 0";
const std::string kNoAccessDetail = "本程序没有读到鼠标输入的权限，请尝试以管理员身份运行";
const std::string kErrorDetail =
    "请确认鼠标已连接并正常工作；若有游戏或其他工具正在独占鼠标，请先退出";
const std::string kFailure =
    "RegisterRawInputDevices failed: 0x00000005 (Access is denied.)";

MonitorError failure() {
    MonitorError error;
    error.kind = 4;
    error.code = 5;
    error.message = kFailure;
    return error;
}

struct NoticeCase {
    InputAccess status;
    bool withError;
    std::string title;
    std::string detail;
};

TEST(BuildNotice, AccessOutranksMonitorErrorAndOnlyFailuresShow) {
    const NoticeCase cases[] = {
        {InputAccess::NotRequired, false, "", ""},
        {InputAccess::Granted, false, "", ""},
        {InputAccess::NotRequired, true, kFailure, kErrorDetail},
        {InputAccess::Granted, true, kFailure, kErrorDetail},
        {InputAccess::Unknown, false, kNoAccessTitle, kNoAccessDetail},
        {InputAccess::Denied, false, kNoAccessTitle, kNoAccessDetail},
        {InputAccess::Unknown, true, kNoAccessTitle, kNoAccessDetail},
        {InputAccess::Denied, true, kNoAccessTitle, kNoAccessDetail},
    };
    for (const NoticeCase& c : cases) {
        SCOPED_TRACE(std::string(inputAccessName(c.status)) + (c.withError ? " + error" : ""));
        const Notice notice = buildNotice(c.status, c.withError ? failure() : MonitorError{});
        EXPECT_EQ(notice.title, c.title);
        EXPECT_EQ(notice.detail, c.detail);
    }
}

TEST(BuildNotice, AnyNonZeroKindShowsTheRecordedMessage) {
    MonitorError error;
    error.kind = 1;
    error.message = "CreateWindowEx (隐藏消息窗口) failed: 0x0000057F (Cannot find window class.)";
    const Notice notice = buildNotice(InputAccess::NotRequired, error);
    EXPECT_EQ(notice.title, error.message);
    EXPECT_EQ(notice.detail, kErrorDetail);
}

TEST(InputAccessName, NamesAndOutOfRangeValues) {
    EXPECT_STREQ(inputAccessName(InputAccess::NotRequired), "NotRequired");
    EXPECT_STREQ(inputAccessName(InputAccess::Unknown), "Unknown");
    EXPECT_STREQ(inputAccessName(InputAccess::Granted), "Granted");
    EXPECT_STREQ(inputAccessName(InputAccess::Denied), "Denied");
    EXPECT_STREQ(inputAccessName(static_cast<InputAccess>(4)), "Unknown");
    EXPECT_STREQ(inputAccessName(static_cast<InputAccess>(1000)), "Unknown");
}

TEST(InputAccessName, QueryNeedsNoPermissionOnWindows) {
    EXPECT_EQ(queryInputAccess(), InputAccess::NotRequired);
}

}  // namespace
