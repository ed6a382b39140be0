// corvelle-probe: measures a mouse without the dashboard. Lists the mice as one JSON line,
// then prints the engine's figures once per second as one JSON line each, with the share of
// that second's moving time a slow hand held the rate down and the share of its reports that
// arrived in the background. With --foreground it measures with a
// small window of its own in front; closing that window ends the measurement early.
// --trace FILE records the session for corvelle-replay (with the Windows build, Windows' throttling
// values and the USB link in its input note); --summary ends with the session's summary line, whose
// verdict leaves out the reports Windows throttled.
#include <windows.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <mutex>
#include <thread>

#include "engine/rate_analyzer.h"
#include "foreground_window.h"
#include "input/raw_input_monitor.h"
#include "input/windows_build.h"
#include "probe_output.h"
#include "session/motion_limit.h"
#include "session/trace_format.h"
#include "session/trace_recorder.h"

namespace {

const auto kUpdatePeriod = std::chrono::milliseconds(1);
const auto kPrintPeriod = std::chrono::seconds(1);

// Created in this order and destroyed in reverse: the engine outlives every report.
RawInputMonitor& monitor() {
    static RawInputMonitor instance;
    return instance;
}

// The engine, inside the recorder that records it when the session is traced or summarised
// (its ring is allocated only then). Set before the first call.
std::size_t ringEvents = 1;

TraceRecorder& engine() {
    static TraceRecorder instance(steadyClockNs, ringEvents);
    return instance;
}

// Each second's motion-limited share: fed on the input worker, read and restarted once a second.
std::mutex motionLock;
MotionLimitTally motionTally;

std::optional<double> takeMotionLimitedShare() {
    const std::lock_guard<std::mutex> hold(motionLock);
    const std::optional<double> share = motionTally.share();
    motionTally.restartShare();
    return share;
}

// Now as "2026-12-13T22:00:00Z".
std::string utcNow() {
    const std::time_t now = std::time(nullptr);
    std::tm utc{};
    gmtime_s(&utc, &now);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
    return text;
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

    const uint32_t windowsBuild = readWindowsBuild();
    HWND window = nullptr;
    if (options.foreground) {
        window = showForegroundWindow();
        if (window == nullptr) {
            std::fprintf(stderr, "cannot show the probe's window: error %lu\n", GetLastError());
            return 1;
        }
    } else if (coalescesBackgroundInput(windowsBuild)) {
        std::fputs(kBackgroundWarning, stderr);
    }

    // The trace file is created before anything is measured: a name that cannot be used ends
    // the probe at once.
    std::FILE* traceFile = nullptr;
    if (!options.tracePath.empty()) {
        traceFile = std::fopen(options.tracePath.c_str(), "wb");
        if (traceFile == nullptr) {
            std::fprintf(stderr, "corvelle-probe: cannot create the trace %s: %s\n", options.tracePath.c_str(),
                         std::strerror(errno));
            if (window != nullptr) closeForegroundWindow(window);
            return 1;
        }
    }
    const bool recording = traceFile != nullptr || options.summary;
    if (recording) ringEvents = TraceRecorder::kDefaultRingEvents;

    RawInputMonitor& input = monitor();
    TraceRecorder& rates = engine();
    input.setCallback([](int64_t timePointNs, ReportMotion motion, bool background) {
        engine().addReport(timePointNs, motion, background);
        const std::lock_guard<std::mutex> hold(motionLock);
        motionTally.addReport(timePointNs, motion);
    });
    input.start();

    const MonitorError error = input.lastError();
    if (error.kind != 0) {
        std::fprintf(stderr, "%s\n", error.message.c_str());
        input.stop();
        if (window != nullptr) closeForegroundWindow(window);
        if (traceFile != nullptr) std::fclose(traceFile);
        return 1;
    }
    const std::vector<MouseDevice> devices = input.devices();
    if (options.device >= 0) {
        if (static_cast<std::size_t>(options.device) >= devices.size()) {
            std::fprintf(stderr, "no device %d: %zu listed\n%s", options.device, devices.size(), kProbeUsage);
            input.stop();
            if (window != nullptr) closeForegroundWindow(window);
            if (traceFile != nullptr) std::fclose(traceFile);
            return 2;
        }
        input.selectDevice(options.device);
    }
    SessionContext session;
    session.hasInput = true;  // the trace's input note, and which reports Windows throttled
    session.input.windowsBuild = windowsBuild;
    session.input.throttle = input.backgroundThrottle();
    const int32_t chosen = input.selectedIndex();
    if (chosen >= 0 && static_cast<std::size_t>(chosen) < devices.size()) {
        session.hasDevice = true;
        session.device = displayLabel(devices[static_cast<std::size_t>(chosen)]);
        session.input.link = devices[static_cast<std::size_t>(chosen)].link;
    }
    if (recording) {
        rates.start(traceFile, traceHeaderLine(CORVELLE_PROBE_VERSION, utcNow(), session.device), session.input);
    }

    // One-millisecond sleeps rather than the default scheduler tick.
    timeBeginPeriod(1);
    rates.reset();
    const DeliveryCounts sessionStart = input.deliveryCounts();
    input.setRunning(true);
    // Printed once reports count, so that whoever waits for this line knows the probe measures.
    printLine(deviceListJson(devices, input.selectedIndex(), session.input.throttle));

    const auto start = std::chrono::steady_clock::now();
    auto nextUpdate = start;
    auto nextPrint = start + kPrintPeriod;
    DeliveryCounts secondStart = input.deliveryCounts();
    for (int printed = 0; printed < options.seconds;) {
        nextUpdate += kUpdatePeriod;
        std::this_thread::sleep_until(nextUpdate);
        if (window != nullptr && !pumpForegroundWindow()) break;
        if (rates.failed()) break;  // the trace cannot be written: stop at once, say so below
        rates.update();
        const auto now = std::chrono::steady_clock::now();
        if (now >= nextPrint) {
            const double elapsedS = std::chrono::duration<double>(now - start).count();
            const DeliveryCounts counts = input.deliveryCounts();
            printLine(probeSampleJson(rates.snapshot(), backgroundShare(secondStart, counts), elapsedS,
                                      takeMotionLimitedShare()));
            secondStart = counts;
            nextPrint += kPrintPeriod;
            ++printed;
        }
        if (now - nextUpdate > std::chrono::milliseconds(100)) nextUpdate = now;  // fell behind: no burst
    }

    input.setRunning(false);
    const DeliveryCounts sessionEnd = input.deliveryCounts();
    input.stop();
    if (window != nullptr) closeForegroundWindow(window);
    timeEndPeriod(1);
    if (!recording) return 0;

    session.deliveredReports = sessionEnd.delivered - sessionStart.delivered;
    session.backgroundReports = sessionEnd.background - sessionStart.background;
    const TraceOutcome outcome = rates.stop(backgroundNoteLine(session.backgroundReports, session.deliveredReports));
    if (!outcome.ok) {
        if (traceFile != nullptr) {
            std::fprintf(stderr,
                         "corvelle-probe: cannot write the trace %s: %s; the file is complete up to line %lld "
                         "(%lld reports, the first %.3f s of the session)\n",
                         options.tracePath.c_str(), outcome.problem.c_str(), static_cast<long long>(outcome.lines),
                         static_cast<long long>(outcome.reports), outcome.seconds);
        } else {
            std::fprintf(stderr, "corvelle-probe: the session summary is incomplete: %s\n", outcome.problem.c_str());
        }
        return 1;
    }
    if (options.summary) printLine(summaryJson(rates.summary().figures(), session));
    return 0;
}
