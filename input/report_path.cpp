#include "diag/debug_log.h"
#include "engine/rate_analyzer.h"
#include "input/counter_clock.h"
#include "input/monitor_state.h"

namespace {

const int64_t kLatencyLogPeriodNs = 2000000000;
const int32_t kDroppedReportLines = 5;

// Fixed at the first report of the process.
const CounterClock& counterClock() {
    static const CounterClock clock = [] {
        LARGE_INTEGER frequency;
        if (!QueryPerformanceFrequency(&frequency)) frequency.QuadPart = 0;
        LARGE_INTEGER counter;
        QueryPerformanceCounter(&counter);
        return makeCounterClock(frequency.QuadPart, counter.QuadPart, steadyClockNs());
    }();
    return clock;
}

}  // namespace

void RawInputMonitor::State::onRawInput(WPARAM code, HRAWINPUT input) {
    // The stamp comes first: everything below only adds delay.
    LARGE_INTEGER counter;
    QueryPerformanceCounter(&counter);

    const int64_t timePointNs = counterTimePointNs(counterClock(), counter.QuadPart);

    UINT size = sizeof rawBuffer;
    const UINT copied = api.getRawInputData(input, RID_INPUT, &rawBuffer, &size, sizeof(RAWINPUTHEADER));
    if (copied == static_cast<UINT>(-1) || copied < sizeof(RAWINPUTHEADER)) return;
    if (rawBuffer.header.dwType != RIM_TYPEMOUSE) return;

    DeviceContext* context = nullptr;
    for (const auto& entry : handleTable) {
        if (entry.first == rawBuffer.header.hDevice) {
            context = entry.second;
            break;
        }
    }
    if (context == nullptr) return;

    // Read here, after the stamp and only for a report that is delivered: two loads from the
    // record just copied. A header-only read holds no mouse data, and an absolute position is
    // no relative motion.
    ReportMotion motion;
    if (copied >= sizeof(RAWINPUT) && (rawBuffer.data.mouse.usFlags & MOUSE_MOVE_ABSOLUTE) == 0) {
        motion.dx = rawBuffer.data.mouse.lLastX;
        motion.dy = rawBuffer.data.mouse.lLastY;
        motion.known = true;
    }
    deliverReport(context, timePointNs, motion, GET_RAWINPUT_CODE_WPARAM(code) == RIM_INPUTSINK);
}

void RawInputMonitor::State::deliverReport(DeviceContext* context, int64_t timePointNs, ReportMotion motion,
                                           bool background) {
    if (!running.load()) return;

    if (context != selectedContext.load()) {
        if (debugLogEnabled()) {
            const int32_t before = droppedReportLogs.fetch_add(1);
            if (before < kDroppedReportLines) {
                debugLog("报告被丢弃: 来自 ctx=%p，当前选中 ctx=%p", static_cast<void*>(context),
                         static_cast<void*>(selectedContext.load()));
            }
        }
        return;
    }

    if (debugLogEnabled()) {
        const int64_t now = api.steadyNow();
        int64_t next = nextLatencyLog.load();
        if ((next == 0 || now >= next) && nextLatencyLog.compare_exchange_strong(next, now + kLatencyLogPeriodNs)) {
            debugLog("ts: 交付延迟=%.3fms", static_cast<double>(now - timePointNs) / 1000000.0);
        }
    }

    if (callback) callback(timePointNs, motion, background);

    // After the engine has the report: counting delays no time point. Delivered first, so a
    // reader taking background before delivered never sees more background reports.
    deliveredReports.fetch_add(1);
    if (background) backgroundReports.fetch_add(1);
}
