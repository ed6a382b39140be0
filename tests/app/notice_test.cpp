/*
 * Checks which single notice buildNotice picks when several conditions hold at once, by tables
 * whose rows set competing conditions and name the title that must win. Taken together, the rows
 * fix this order: missing access, the input worker's failure, a save's outcome, being in the
 * background, a dropout, the stopped recording, the figures reminder, the link's ceiling, a slow
 * hand. Link notices are built first, by linkCeilingNotice or pickedTargetLinkNotice, and handed
 * in finished like the save, dropout and slow-hand ones. A new rule needs rows against both its
 * neighbours in that order.
 */
#include "app/notice.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// These texts are compared whole, so a change of wording in the notices has to be made here too.
const std::string kNoAccessTitle = "无法读取鼠标报告 — 回报率将恒为 0";
const std::string kNoAccessDetail = "本程序没有读到鼠标输入的权限，请尝试以管理员身份运行";
const std::string kErrorDetail = "请确认鼠标已连接并正常工作；若有游戏或其他工具正在独占鼠标，请先退出";
// The worker's own message becomes the title unchanged, while the detail under it is the fixed
// advice in kErrorDetail.
const std::string kFailure = "RegisterRawInputDevices failed: 0x00000005 (Access is denied.)";
const std::string kBackgroundTitle = "Corvelle 在后台，读数可能偏低";
// The rate of 125 a second belongs to calls that pass no throttle values; with a throttle duration
// the number in the text follows it, as forcedDetail below shows.
const std::string kBackgroundDetail =
    "Windows 11 会把后台程序收到的鼠标报告合并为约每秒 125 次；测量时请让 Corvelle 留在前台。";

// A non-zero kind is what marks a failure. The tables pass a default MonitorError where the worker
// is well.
MonitorError failure() {
    MonitorError error;
    error.kind = 4;
    error.code = 5;
    error.message = kFailure;
    return error;
}

// The two flags are turned into buildNotice's arguments in the loop. An empty title means that no
// notice is expected.
struct NoticeCase {
    InputAccess status;
    bool withError;
    bool backgroundCoalesced;
    std::string title;
    std::string detail;
};

TEST(BuildNotice, AccessOutranksMonitorErrorOutranksBackground) {
    // Unknown counts as no access just as Denied does, and hides an error and the background
    // alike. NotRequired and Granted both let the later rules decide.
    const NoticeCase cases[] = {
        {InputAccess::NotRequired, false, false, "", ""},
        {InputAccess::Granted, false, false, "", ""},
        {InputAccess::NotRequired, true, false, kFailure, kErrorDetail},
        {InputAccess::Granted, true, false, kFailure, kErrorDetail},
        {InputAccess::Unknown, false, false, kNoAccessTitle, kNoAccessDetail},
        {InputAccess::Denied, false, false, kNoAccessTitle, kNoAccessDetail},
        {InputAccess::Unknown, true, false, kNoAccessTitle, kNoAccessDetail},
        {InputAccess::Denied, true, false, kNoAccessTitle, kNoAccessDetail},
        {InputAccess::NotRequired, false, true, kBackgroundTitle, kBackgroundDetail},
        {InputAccess::Granted, false, true, kBackgroundTitle, kBackgroundDetail},
        {InputAccess::NotRequired, true, true, kFailure, kErrorDetail},
        {InputAccess::Denied, false, true, kNoAccessTitle, kNoAccessDetail},
        {InputAccess::Unknown, true, true, kNoAccessTitle, kNoAccessDetail},
    };
    for (const NoticeCase& c : cases) {
        // The rows have no name of their own, so the trace is put together from their inputs.
        SCOPED_TRACE(std::string(inputAccessName(c.status)) + (c.withError ? " + error" : "") +
                     (c.backgroundCoalesced ? " + background" : ""));
        // The save, throttle and link arguments are left out, so only access, the error and the
        // background compete here.
        const Notice notice =
            buildNotice(c.status, c.withError ? failure() : MonitorError{},
                        c.backgroundCoalesced ? BackgroundNoticeKind::InBackground : BackgroundNoticeKind::None);
        EXPECT_EQ(notice.title, c.title);
        EXPECT_EQ(notice.detail, c.detail);
    }
}

TEST(BuildNotice, ThrottledRateAndTheLinkCeiling) {
    // A duration of 2 ms means 1000 / 2 = 500 reports a second, the number expected in
    // forcedDetail. The forced flag adds the sentence that foreground programs are held back as
    // well.
    BackgroundThrottle forced;
    forced.forced = 1;
    forced.durationMs = 2;
    // At full speed a bInterval of 1 is one poll per 1 ms frame, so the link carries at most 1000
    // Hz, and the 8000 Hz target lies above that.
    UsbLink fullSpeed;
    fullSpeed.speed = UsbSpeed::Full;
    fullSpeed.bInterval = 1;
    const LinkNotice link = linkCeilingNotice(fullSpeed, 8000.0f);
    // A row below expects link.title. Were it empty, that comparison could pass with no link
    // notice at all, so the test stops here first.
    ASSERT_EQ(link.title, "此接口最高 1000 Hz");
    Notice saved;
    saved.title = "会话已保存";

    struct Case {
        const char* name;
        MonitorError error;
        BackgroundNoticeKind background;
        // Null when there is no save to tell of; otherwise it points to a local notice that
        // outlives the loop.
        const Notice* save;
        BackgroundThrottle throttle;
        LinkNotice link;
        std::string title;
        std::string detail;
    };
    const std::string forcedDetail =
        "Windows 11 会把后台程序收到的鼠标报告合并为约每秒 500 次；RawMouseThrottleForced 为 1，前台程序同样受限："
        "请在注册表 HKCU\\Control Panel\\Mouse 中把它改为 0。";
    // Rows for the higher rules keep the link set, so a wrong order would show the link's title
    // instead. The forced throttle raises no notice by itself: the last row passes it without a
    // background condition and expects nothing.
    const Case cases[] = {
        {"background, forced at 500 Hz", MonitorError(), BackgroundNoticeKind::InBackground, nullptr, forced, link,
         kBackgroundTitle, forcedDetail},
        {"the figures reminder outranks the link", MonitorError(), BackgroundNoticeKind::FiguresIncluded, nullptr,
         forced, link, "后台期间的读数仍计入最低和平均值，按 R 重置", ""},
        {"a save outranks the link", MonitorError(), BackgroundNoticeKind::None, &saved, forced, link, "会话已保存",
         ""},
        {"the link when nothing else", MonitorError(), BackgroundNoticeKind::None, nullptr, forced, link, link.title,
         "该鼠标（或接收器）最高 1000 Hz"},
        {"a failure outranks the link", failure(), BackgroundNoticeKind::None, nullptr, BackgroundThrottle(), link,
         kFailure, kErrorDetail},
        {"no link notice", MonitorError(), BackgroundNoticeKind::None, nullptr, forced, LinkNotice(), "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Notice notice = buildNotice(InputAccess::NotRequired, c.error, c.background, c.save, c.throttle, c.link);
        EXPECT_EQ(notice.title, c.title);
        EXPECT_EQ(notice.detail, c.detail);
    }
}

TEST(BuildNotice, DropoutAndMotionLimitedAmongTheOthers) {
    UsbLink fullSpeed;
    fullSpeed.speed = UsbSpeed::Full;
    fullSpeed.bInterval = 1;
    const LinkNotice link = linkCeilingNotice(fullSpeed, 8000.0f);
    Notice saved;
    saved.title = "会话已保存";
    // The three values are title, detail and link text; the kind stays at its default.
    const Notice dropout{"信号中断 120 毫秒", "", ""};
    const Notice slow{"移动太慢，读数受限", "高回报率需要更快的移动：请快速画圈移动鼠标，或提高 DPI。", ""};
    const std::string figuresTitle = "后台期间的读数仍计入最低和平均值，按 R 重置";

    struct Case {
        const char* name;
        MonitorError error;
        BackgroundNoticeKind background;
        const Notice* save;
        LinkNotice link;
        Notice dropout;
        Notice slow;
        std::string title;
    };
    // The first two rows show that each notice appears when alone, the others set it against its
    // rivals. A dropout beats the figures reminder even with the link and a slow hand set, yet
    // loses to being in the background now.
    const Case cases[] = {
        {"a slow hand alone", MonitorError(), BackgroundNoticeKind::None, nullptr, LinkNotice(), Notice(), slow,
         slow.title},
        {"a dropout alone", MonitorError(), BackgroundNoticeKind::None, nullptr, LinkNotice(), dropout, Notice(),
         dropout.title},
        {"a dropout outranks a slow hand", MonitorError(), BackgroundNoticeKind::None, nullptr, LinkNotice(), dropout,
         slow, dropout.title},
        {"the link outranks a slow hand", MonitorError(), BackgroundNoticeKind::None, nullptr, link, Notice(), slow,
         link.title},
        {"a dropout outranks the link", MonitorError(), BackgroundNoticeKind::None, nullptr, link, dropout, slow,
         dropout.title},
        {"a dropout outranks the figures reminder", MonitorError(), BackgroundNoticeKind::FiguresIncluded, nullptr,
         link, dropout, slow, dropout.title},
        {"the figures reminder outranks a slow hand", MonitorError(), BackgroundNoticeKind::FiguresIncluded, nullptr,
         LinkNotice(), Notice(), slow, figuresTitle},
        {"the background outranks a dropout", MonitorError(), BackgroundNoticeKind::InBackground, nullptr, LinkNotice(),
         dropout, slow, kBackgroundTitle},
        {"a save outranks a dropout", MonitorError(), BackgroundNoticeKind::None, &saved, LinkNotice(), dropout, slow,
         saved.title},
        {"a failure outranks a slow hand", failure(), BackgroundNoticeKind::None, nullptr, LinkNotice(), Notice(), slow,
         kFailure},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Notice notice = buildNotice(InputAccess::NotRequired, c.error, c.background, c.save, BackgroundThrottle(),
                                          c.link, c.dropout, c.slow);
        EXPECT_EQ(notice.title, c.title);
        // The detail is checked only for the two notices this test hands in, which must come
        // through unchanged. The details of the other winners are checked in the other tests.
        if (c.title == slow.title) {
            EXPECT_EQ(notice.detail, slow.detail);
        } else if (c.title == dropout.title) {
            EXPECT_EQ(notice.detail, "");
        }
    }
}

// Which rule won sets the panel's kind: failures are errors, the save's notice keeps its own kind
// (a success is information), every notice about the reading or the recording is a warning.
// The notices passed in come with the default kind, so a rule that forgets its kind shows.
TEST(BuildNotice, TheKindFollowsTheRuleThatWon) {
    UsbLink fullSpeed;
    fullSpeed.speed = UsbSpeed::Full;
    fullSpeed.bInterval = 1;
    const LinkNotice link = linkCeilingNotice(fullSpeed, 8000.0f);
    // The two save notices differ in kind, so the rows "saved" and "not saved" can tell a kind
    // that is passed through from one the rule sets itself.
    const Notice saved{"会话已保存", "C:\\users\\me\\Documents\\Corvelle", "打开文件夹", NoticeKind::Information};
    const Notice saveFailed{"会话保存失败", "拒绝访问。", "", NoticeKind::Error};
    const Notice dropout{"信号中断 120 毫秒", "", ""};
    const Notice slow{"移动太慢，读数受限", "", ""};
    // The stopped recording's notice is handed in last, and only this test passes it.
    const Notice stopped{"会话记录在 14:03:27 停止：磁盘空间不足。", "", ""};
    const std::string figuresTitle = "后台期间的读数仍计入最低和平均值，按 R 重置";

    struct Case {
        const char* name;
        InputAccess status;
        MonitorError error;
        BackgroundNoticeKind background;
        const Notice* save;
        LinkNotice link;
        Notice dropout;
        Notice slow;
        Notice stopped;
        std::string title;
        NoticeKind kind;
    };
    // The first two rows also pass a save notice of kind Information and still expect Error, so
    // the kind must come from the winning rule and not from whatever notice is at hand. Further
    // down, conditions are removed to let the next rule win: the row for the stopped recording
    // over the figures reminder differs from the one before it only by the missing dropout.
    const Case cases[] = {
        {"no access", InputAccess::Denied, MonitorError(), BackgroundNoticeKind::InBackground, &saved, link, dropout,
         slow, stopped, kNoAccessTitle, NoticeKind::Error},
        {"the worker's failure", InputAccess::NotRequired, failure(), BackgroundNoticeKind::None, &saved, link, dropout,
         slow, stopped, kFailure, NoticeKind::Error},
        {"saved", InputAccess::NotRequired, MonitorError(), BackgroundNoticeKind::InBackground, &saved, link, dropout,
         slow, stopped, saved.title, NoticeKind::Information},
        {"not saved", InputAccess::NotRequired, MonitorError(), BackgroundNoticeKind::None, &saveFailed, link, dropout,
         slow, stopped, saveFailed.title, NoticeKind::Error},
        {"in the background", InputAccess::NotRequired, MonitorError(), BackgroundNoticeKind::InBackground, nullptr,
         link, dropout, slow, stopped, kBackgroundTitle, NoticeKind::Warning},
        {"a dropout outranks the stopped recording", InputAccess::NotRequired, MonitorError(),
         BackgroundNoticeKind::FiguresIncluded, nullptr, link, dropout, slow, stopped, dropout.title,
         NoticeKind::Warning},
        {"the stopped recording outranks the figures reminder", InputAccess::NotRequired, MonitorError(),
         BackgroundNoticeKind::FiguresIncluded, nullptr, link, Notice(), slow, stopped, stopped.title,
         NoticeKind::Warning},
        {"the stopped recording outranks the link and a slow hand", InputAccess::NotRequired, MonitorError(),
         BackgroundNoticeKind::None, nullptr, link, Notice(), slow, stopped, stopped.title, NoticeKind::Warning},
        {"the figures reminder", InputAccess::NotRequired, MonitorError(), BackgroundNoticeKind::FiguresIncluded,
         nullptr, link, Notice(), slow, Notice(), figuresTitle, NoticeKind::Warning},
        {"the link", InputAccess::NotRequired, MonitorError(), BackgroundNoticeKind::None, nullptr, link, Notice(),
         slow, Notice(), link.title, NoticeKind::Warning},
        {"a slow hand", InputAccess::NotRequired, MonitorError(), BackgroundNoticeKind::None, nullptr, LinkNotice(),
         Notice(), slow, Notice(), slow.title, NoticeKind::Warning},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Notice notice = buildNotice(c.status, c.error, c.background, c.save, BackgroundThrottle(), c.link,
                                          c.dropout, c.slow, c.stopped);
        EXPECT_EQ(notice.title, c.title);
        EXPECT_EQ(notice.kind, c.kind);
    }
    // No notice at all: an empty title (its kind is not drawn).
    EXPECT_EQ(buildNotice(InputAccess::NotRequired, MonitorError(), BackgroundNoticeKind::None).title, "");
}

TEST(PickedTargetLinkNotice, OnlyForATargetTheUserPickedAboveTheChosenDevicesCeiling) {
    // The device can do high speed but is connected at full speed. The title is the same as for
    // the full-speed link used above, but the detail advises another USB port instead of naming
    // 1000 Hz as the mouse's own limit.
    MouseDevice heldBack;
    heldBack.link.speed = UsbSpeed::Full;
    heldBack.link.bInterval = 1;
    heldBack.link.highSpeedCapable = true;
    MouseDevice unknown;
    // The order matters, because the cases select by index: 0 is the device with the unknown link,
    // 1 the one held back, and 2 is just past the end.
    const std::vector<MouseDevice> devices = {unknown, heldBack};
    struct Case {
        int32_t selected;
        bool chosen;
        float targetHz;
        std::string title;
        std::string detail;
    };
    // The target must lie strictly above the ceiling: 2000 Hz against 1000 gives the notice, 1000
    // against 1000 does not. A selection of -1 or 2 names no device and must give an empty notice,
    // even with 8000 Hz picked.
    const Case cases[] = {
        {1, true, 2000.0f, "此接口最高 1000 Hz", "请把接收器或鼠标插到主板上的 USB 口，不要经过集线器。"},
        {1, true, 1000.0f, "", ""},
        {1, false, 2000.0f, "", ""},  // the automatic target
        {0, true, 8000.0f, "", ""},   // unknown link: nothing shown
        {-1, true, 8000.0f, "", ""},
        {2, true, 8000.0f, "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.selected) + (c.chosen ? " picked " : " automatic ") + std::to_string(c.targetHz));
        const LinkNotice notice = pickedTargetLinkNotice(devices, c.selected, c.chosen, c.targetHz);
        EXPECT_EQ(notice.title, c.title);
        EXPECT_EQ(notice.detail, c.detail);
    }
}

TEST(BuildNotice, AnyNonZeroKindShowsTheRecordedMessage) {
    MonitorError error;
    // failure() uses kind 4 and this uses 1 with the code left alone, yet both show their message
    // as the title under the same advice. The text therefore doesn't depend on which kind it is.
    error.kind = 1;
    error.message = "CreateWindowEx (隐藏消息窗口) failed: 0x0000057F (Cannot find window class.)";
    const Notice notice = buildNotice(InputAccess::NotRequired, error, BackgroundNoticeKind::None);
    EXPECT_EQ(notice.title, error.message);
    EXPECT_EQ(notice.detail, kErrorDetail);
}

TEST(InputAccessName, NamesAndOutOfRangeValues) {
    EXPECT_STREQ(inputAccessName(InputAccess::NotRequired), "NotRequired");
    EXPECT_STREQ(inputAccessName(InputAccess::Unknown), "Unknown");
    EXPECT_STREQ(inputAccessName(InputAccess::Granted), "Granted");
    EXPECT_STREQ(inputAccessName(InputAccess::Denied), "Denied");
    // Values without an enumerator must still give a string. The first test builds a std::string
    // straight from this result, which would be undefined behaviour for a null pointer.
    EXPECT_STREQ(inputAccessName(static_cast<InputAccess>(4)), "Unknown");
    EXPECT_STREQ(inputAccessName(static_cast<InputAccess>(1000)), "Unknown");
}

TEST(InputAccessName, QueryNeedsNoPermissionOnWindows) {
    // Any answer of Unknown or Denied here would put the no-access notice above all others, as the
    // first table shows.
    EXPECT_EQ(queryInputAccess(), InputAccess::NotRequired);
}

}  // namespace

namespace {

TEST(BuildNotice, SaveOutcomeOutranksTheBackgroundNotices) {
    Notice saved;
    saved.title = "会话已保存";
    saved.detail = "C:\\users\\me\\Documents\\Corvelle";
    // The link text has to reach the caller along with title and detail, so it is compared as
    // well.
    saved.link = "打开文件夹";
    const Notice withBackground =
        buildNotice(InputAccess::NotRequired, MonitorError{}, BackgroundNoticeKind::InBackground, &saved);
    EXPECT_EQ(withBackground.title, saved.title);
    EXPECT_EQ(withBackground.detail, saved.detail);
    EXPECT_EQ(withBackground.link, saved.link);
    // A failing input worker is worth more than the save's outcome.
    EXPECT_EQ(buildNotice(InputAccess::NotRequired, failure(), BackgroundNoticeKind::None, &saved).title, kFailure);
    // No save notice: the background notices show.
    const Notice empty;
    EXPECT_EQ(buildNotice(InputAccess::NotRequired, MonitorError{}, BackgroundNoticeKind::InBackground, &empty).title,
              kBackgroundTitle);
}

TEST(BuildNotice, BackgroundReadingsLeftInTheFiguresAreNamed) {
    // This is the state after the background, when its readings still count in the lowest and
    // average figures. The title already names the way out, the R key, so detail and link text
    // stay empty.
    const Notice notice = buildNotice(InputAccess::NotRequired, MonitorError{}, BackgroundNoticeKind::FiguresIncluded);
    EXPECT_EQ(notice.title, "后台期间的读数仍计入最低和平均值，按 R 重置");
    EXPECT_EQ(notice.detail, "");
    EXPECT_EQ(notice.link, "");
}

}  // namespace
