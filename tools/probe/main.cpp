// corvelle-probe: measures a mouse without the dashboard. Lists the mice as one JSON line,
// then prints the engine's figures once per second as one JSON line each, with the share of
// that second's reports that arrived in the background. With --foreground it measures with a
// small window of its own in front; closing that window ends the measurement early.
#include <windows.h>

#include <chrono>
#include <cstdio>
#include <thread>

#include "engine/rate_analyzer.h"
#include "foreground_window.h"
#include "input/raw_input_monitor.h"
#include "input/windows_build.h"
#include "probe_output.h"

namespace {

const auto kUpdatePeriod = std::chrono::milliseconds(1);
const auto kPrintPeriod = std::chrono::seconds(1);

// Created in this order and destroyed in reverse: the engine outlives every report.
RawInputMonitor& monitor() {
    static RawInputMonitor instance;
    return instance;
}

RateAnalyzer& engine() {
    static RateAnalyzer instance;
    return instance;
}

void printLine(const std::string& line) {
    std::fputs(line.c_str(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    ProbeOptions options;
    if (!parseProbeOptions(argc, argv, options)) {
        std::fputs(kProbeUsage, stderr);
        return 2;
    }
    if (options.help) {
        std::fputs(kProbeUsage, stdout);
        return 0;
    }

    HWND window = nullptr;
    if (options.foreground) {
        window = showForegroundWindow();
        if (window == nullptr) {
            std::fprintf(stderr, "cannot show the probe's window: error %lu\n", GetLastError());
            return 1;
        }
    } else if (coalescesBackgroundInput(readWindowsBuild())) {
        std::fputs(kBackgroundWarning, stderr);
    }

    RawInputMonitor& input = monitor();
    RateAnalyzer& rates = engine();
    input.setCallback([](int64_t timePointNs) { engine().addReport(timePointNs); });
    input.start();

    const MonitorError error = input.lastError();
    if (error.kind != 0) {
        std::fprintf(stderr, "%s\n", error.message.c_str());
        input.stop();
        if (window != nullptr) closeForegroundWindow(window);
        return 1;
    }
    const std::vector<MouseDevice> devices = input.devices();
    if (options.device >= 0) {
        if (static_cast<std::size_t>(options.device) >= devices.size()) {
            std::fprintf(stderr, "no device %d: %zu listed\n%s", options.device, devices.size(), kProbeUsage);
            input.stop();
            if (window != nullptr) closeForegroundWindow(window);
            return 2;
        }
        input.selectDevice(options.device);
    }
    printLine(deviceListJson(devices, input.selectedIndex()));

    // One-millisecond sleeps rather than the default scheduler tick.
    timeBeginPeriod(1);
    rates.reset();
    input.setRunning(true);

    const auto start = std::chrono::steady_clock::now();
    auto nextUpdate = start;
    auto nextPrint = start + kPrintPeriod;
    DeliveryCounts secondStart = input.deliveryCounts();
    for (int printed = 0; printed < options.seconds;) {
        nextUpdate += kUpdatePeriod;
        std::this_thread::sleep_until(nextUpdate);
        if (window != nullptr && !pumpForegroundWindow()) break;
        rates.update();
        const auto now = std::chrono::steady_clock::now();
        if (now >= nextPrint) {
            const double elapsedS = std::chrono::duration<double>(now - start).count();
            const DeliveryCounts counts = input.deliveryCounts();
            printLine(probeSampleJson(rates.snapshot(), backgroundShare(secondStart, counts), elapsedS));
            secondStart = counts;
            nextPrint += kPrintPeriod;
            ++printed;
        }
        if (now - nextUpdate > std::chrono::milliseconds(100)) nextUpdate = now;  // fell behind: no burst
    }

    input.setRunning(false);
    input.stop();
    if (window != nullptr) closeForegroundWindow(window);
    timeEndPeriod(1);
    return 0;
}
