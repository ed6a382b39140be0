// The monitor's diagnostic lines (log on in this process): "match:" per listed device,
// "device change:", at most five dropped-report lines, one latency line per 2 s.
#include <algorithm>
#include <cstdio>

#include "diag/debug_log.h"
#include "fake_monitor.h"
#include "../diag/log_folder.h"

namespace {

const bool kLogOn = (prepareLogFolder(LogMarker::File), true);

// The caller's text of each log line (the "[%9.3f] " stamp removed).
std::vector<std::string> logTexts() {
    std::vector<std::string> texts;
    for (const std::string& line : readLogLines()) {
        const std::size_t end = line.find("] ");
        texts.push_back(line[0] == '[' && end != std::string::npos ? line.substr(end + 2) : "<unstamped> " + line);
    }
    return texts;
}

std::size_t countStartingWith(const std::vector<std::string>& texts, const std::string& prefix) {
    return static_cast<std::size_t>(
        std::count_if(texts.begin(), texts.end(), [&](const std::string& text) { return text.rfind(prefix, 0) == 0; }));
}

const char* const kDropped = "报告被丢弃: 来自 ctx=";
const char* const kLatency = "ts: 交付延迟=";

class LoggingMonitorTest : public FakeMonitorTest {
protected:
    void SetUp() override {
        FakeMonitorTest::SetUp();
        ASSERT_TRUE(kLogOn);
        ASSERT_TRUE(debugLogEnabled());
        std::remove(logFilePath().c_str());  // each test reads only its own lines
    }
};

}  // namespace

TEST_F(LoggingMonitorTest, MatchLinePerListedDevice) {
    FakeDevice generic = usbMouse(L"VID_046D&PID_C52B", L"HID-compliant mouse", L"Contoso");
    generic.tree = {{L"", L"USB Input Device"}, {L"Brindle USB Receiver", L""}};
    fakeSystem.devices = {touchpad(), generic};
    startMonitor();
    const std::vector<std::string> texts = logTexts();
    ASSERT_EQ(texts.size(), 2u);
    EXPECT_EQ(texts[0],
              "match: idx=0 vid=04F3 pid=3140 transport=USB penalty=-800 hidProduct=\"Tessel Touchpad\" "
              "hidMfg=\"Tessel\" treeName=\"\" -> \"Tessel Tessel Touchpad [USB]\"");
    EXPECT_EQ(texts[1],
              "match: idx=1 vid=046D pid=C52B transport=USB penalty=0 hidProduct=\"HID-compliant mouse\" "
              "hidMfg=\"Contoso\" treeName=\"Brindle USB Receiver\" -> \"Brindle USB Receiver [USB]\"");
}

TEST_F(LoggingMonitorTest, DeviceChangeLineThenNewMatchLines) {
    fakeSystem.devices = {usbMouse()};
    startMonitor();
    std::remove(logFilePath().c_str());
    sendDeviceChange(GIDC_ARRIVAL);
    sendDeviceChange(GIDC_REMOVAL);
    sendDeviceChange(0x10001);  // only the low 16 bits tell an arrival
    const std::vector<std::string> texts = logTexts();
    ASSERT_EQ(texts.size(), 6u);
    EXPECT_EQ(texts[0], "device change: arrival");
    EXPECT_EQ(texts[1].rfind("match: idx=0 vid=046D pid=C08B", 0), 0u) << texts[1];
    EXPECT_EQ(texts[2], "device change: removal");
    EXPECT_EQ(texts[4], "device change: arrival");
}

TEST_F(LoggingMonitorTest, AtMostFiveDroppedReportLines) {
    fakeSystem.devices = {usbMouse(), usbMouse(L"VID_1532&PID_0084", L"Talon", L"Norvik")};
    startMonitor();
    monitor->setRunning(true);
    std::remove(logFilePath().c_str());
    for (int i = 0; i < 8; ++i) sendReportOf(1);
    std::vector<std::string> texts = logTexts();
    EXPECT_EQ(countStartingWith(texts, kDropped), 5u);
    EXPECT_TRUE(deliveredReports().empty());

    // The count is never reset: after another choice the first mouse's reports drop silently.
    monitor->selectDevice(1);
    for (int i = 0; i < 3; ++i) sendReportOf(0);
    texts = logTexts();
    EXPECT_EQ(countStartingWith(texts, kDropped), 5u);
}

TEST_F(LoggingMonitorTest, NoLinesWhileDeliveryIsOff) {
    fakeSystem.devices = {usbMouse(), usbMouse(L"VID_1532&PID_0084", L"Talon", L"Norvik")};
    startMonitor();
    std::remove(logFilePath().c_str());
    for (int i = 0; i < 3; ++i) {
        sendReportOf(0);
        sendReportOf(1);
    }
    EXPECT_TRUE(logTexts().empty());
    EXPECT_TRUE(deliveredReports().empty());
    EXPECT_EQ(fakeSystem.clockReads.load(), 0);

    // Reports of the other device while delivery was off did not use up the five lines.
    monitor->setRunning(true);
    for (int i = 0; i < 6; ++i) sendReportOf(1);
    EXPECT_EQ(countStartingWith(logTexts(), kDropped), 5u);
}

TEST_F(LoggingMonitorTest, LatencyLineAtOnceThenEveryTwoSeconds) {
    fakeSystem.devices = {usbMouse()};
    startMonitor();
    monitor->setRunning(true);
    std::remove(logFilePath().c_str());

    struct Step {
        int64_t clockNs;
        std::size_t linesAfter;
    };
    const Step steps[] = {
        {10000000000, 1},                    // the first accepted report writes at once
        {10000000001, 1}, {11999999999, 1},  // next no earlier than 2 s later
        {12000000000, 2}, {12500000000, 2}, {14100000000, 3}, {16000000000, 3},  // 2 s after 14.1 s is 16.1 s
        {16100000000, 4},
    };
    for (const Step& step : steps) {
        fakeSystem.clockNs = step.clockNs;
        sendReportOf(0);
        EXPECT_EQ(countStartingWith(logTexts(), kLatency), step.linesAfter) << "at " << step.clockNs;
    }
    const std::vector<int64_t> delivered = deliveredReports();
    ASSERT_EQ(delivered.size(), sizeof steps / sizeof steps[0]) << "every report is delivered";

    // Each line gives the clock at delivery minus the report's stamp, in milliseconds with
    // three decimals: the step that wrote it tells both.
    std::vector<std::string> expected;
    std::size_t written = 0;
    for (std::size_t i = 0; i < delivered.size(); ++i) {
        if (steps[i].linesAfter == written) continue;
        written = steps[i].linesAfter;
        char line[96];
        std::snprintf(line, sizeof line, "ts: 交付延迟=%.3fms",
                      static_cast<double>(steps[i].clockNs - delivered[i]) / 1000000.0);
        expected.push_back(line);
    }
    std::vector<std::string> latencyLines;
    for (const std::string& text : logTexts())
        if (text.rfind(kLatency, 0) == 0) latencyLines.push_back(text);
    EXPECT_EQ(latencyLines, expected);
}
