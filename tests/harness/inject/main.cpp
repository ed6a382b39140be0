// corvelle-inject: sends an exact stream of mouse reports, for measuring the measurement.
//
// How to run it: start the program under test (Corvelle.exe with a test running, or
// corvelle-probe.exe) in a Wine prefix, then, in the same prefix and X display,
//     wine corvelle-inject.exe --rate 1000 --seconds 5
//     wine corvelle-inject.exe --rate 1000 --seconds 5 --skip-every 50
//     wine corvelle-inject.exe --rate 1000 --seconds 5 --late-every 10 --late-us 300
// It prints {"sent":N,"skipped":N,"late":N,"seconds":S,"rateHz":R} when the stream is over,
// and how far behind its deadlines it fell on standard error. Bad arguments: usage, exit 2;
// a refused SendInput: exit 1 (the JSON line still comes).
//
// Each report is a relative move of (0, 0): Windows and Wine turn it into exactly one raw-input
// report and move no pointer, so no X event is involved and the window under the pointer does
// not matter. Report n is due at start + n / rate on the performance counter: a late report
// does not shift the ones after it.
#include <windows.h>
#include <timeapi.h>

#include <cstdio>

#include "tests/harness/inject/inject_options.h"
#include "tests/harness/inject/inject_plan.h"

namespace {

// How the stream shares two cores with Wine and the program it measures (figures from this
// machine, in docs/measurements.md): a sleep under Wine wakes about 0.1 ms late (p50 95 us, p90 130 us),
// so the injector sleeps until 0.2 ms before a deadline and spins only that stretch. Spinning
// through whole periods starved Wine's server and the reader: at 1000 Hz the stream fell up to
// 0.35 s behind and the probe's base rate read 3357 Hz (load 9.6). While it spins it yields the core
// (SwitchToThread), so that Wine's server or the reader, when they wait for this core, run at
// once. Thread priorities do not help under Wine here: without a raised RLIMIT_NICE Wine maps
// no Windows priority to a Unix one, and a time-critical spinner on Windows would starve the
// reader it feeds.
const int64_t kWineSpinUs = 200;
// On Windows a sleep ends on a timer tick: 1 ms apart with timeBeginPeriod(1).
const int64_t kWindowsSpinUs = 2000;

// NtDelayExecution waits in 100 ns units: under Wine a fraction of a millisecond is honoured,
// where Sleep rounds to whole milliseconds.
using DelayExecution = LONG(WINAPI*)(BOOLEAN alertable, PLARGE_INTEGER interval);

struct Clock {
    int64_t ticksPerSecond;
    DelayExecution delay;
    int64_t spinTicks;  // the stretch before a deadline that is spun, not slept
};

int64_t counterNow() {
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    return now.QuadPart;
}

Clock makeClock() {
    LARGE_INTEGER frequency;
    QueryPerformanceFrequency(&frequency);
    const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    Clock clock;
    clock.ticksPerSecond = frequency.QuadPart;
    clock.delay = reinterpret_cast<DelayExecution>(reinterpret_cast<void*>(GetProcAddress(ntdll, "NtDelayExecution")));
    const bool underWine = GetProcAddress(ntdll, "wine_get_version") != nullptr;
    clock.spinTicks = (underWine ? kWineSpinUs : kWindowsSpinUs) * clock.ticksPerSecond / 1000000;
    return clock;
}

// Sleeps while the deadline is far, spins the last stretch.
void waitUntil(const Clock& clock, int64_t deadline) {
    for (;;) {
        const int64_t remaining = deadline - counterNow();
        if (remaining <= 0) return;
        if (remaining <= clock.spinTicks) {
            SwitchToThread();
            continue;
        }
        const int64_t sleepTicks = remaining - clock.spinTicks;
        if (clock.delay != nullptr) {
            LARGE_INTEGER interval;
            interval.QuadPart = -(sleepTicks * 10000000 / clock.ticksPerSecond);  // relative, 100 ns
            if (interval.QuadPart == 0) interval.QuadPart = -1;
            clock.delay(FALSE, &interval);
        } else {
            Sleep(static_cast<DWORD>(sleepTicks * 1000 / clock.ticksPerSecond));
        }
    }
}

// The pause between loading the display driver and the stream's first report.
const DWORD kDriverSettleMs = 200;

// Reports already due when the stream is behind go out together, at most this many in one call.
const UINT kMaxBatch = 64;

// Report `index`'s deadline on the counter: in groups, its group's last report's.
int64_t dueAt(const InjectOptions& options, const Clock& clock, int64_t start, int64_t lateTicks, int64_t index) {
    const int64_t groupEnd = index / options.group * options.group + options.group - 1;
    const int64_t slot = groupEnd < reportCount(options) ? groupEnd : reportCount(options) - 1;
    return start + deadlineTicks(slot, options.rateHz, clock.ticksPerSecond) + (isLate(options, index) ? lateTicks : 0);
}

}  // namespace

int main(int argc, char** argv) {
    InjectOptions options;
    if (!parseInjectOptions(argc, argv, options)) {
        std::fputs(kInjectUsage, stderr);
        return 2;
    }
    if (options.help) {
        std::fputs(kInjectUsage, stdout);
        return 0;
    }

    const Clock clock = makeClock();
    timeBeginPeriod(1);

    INPUT zeroMove = {};
    zeroMove.type = INPUT_MOUSE;
    zeroMove.mi.dwFlags = MOUSEEVENTF_MOVE;

    // The first user32 call that needs the display driver loads it, which took 30 to 90 ms
    // under Wine here; made inside the stream, it delayed the first report that long and the
    // catching-up burst after it distorted the first second. Asking for the cursor position
    // loads the driver and sends nothing.
    POINT cursor;
    GetCursorPos(&cursor);
    // Loading it sometimes hands the program under the pointer two reports of its own (seen with
    // the dashboard: 31-44 ms before the stream, read as 30-43 reports missed). A pause longer than
    // a rest of the hand (50 ms) keeps them apart from the stream.
    Sleep(kDriverSettleMs);

    const int64_t count = reportCount(options);
    const int64_t periodTicks = deadlineTicks(1, options.rateHz, clock.ticksPerSecond);
    const int64_t lateTicks = options.lateUs * clock.ticksPerSecond / 1000000;
    InjectSummary summary;
    int64_t failed = 0;
    DWORD failure = 0;
    int64_t maxLagTicks = 0;
    int64_t behind = 0;   // reports that went out a period or more after they were due
    int64_t batches = 0;  // calls that sent more than one report (the stream was behind)
    const int64_t start = counterNow() + periodTicks;
    int64_t lastSent = start;
    INPUT batch[kMaxBatch];
    for (INPUT& input : batch) input = zeroMove;
    // With --move every report moves right: Wine merges moves it is behind on, and a move back
    // would cancel one out; the pointer stops at the screen's edge while the reports keep their move.
    for (INPUT& input : batch) input.mi.dx = static_cast<LONG>(options.move);
    int64_t n = 0;
    while (n < count) {
        if (isSkipped(options, n)) {
            ++summary.skipped;
            ++n;
            continue;
        }
        const int64_t due = dueAt(options, clock, start, lateTicks, n);
        waitUntil(clock, due);
        const int64_t sendAt = counterNow();
        // Every report already due goes out in this one call (the ones it leaves out stay left
        // out): a group, or what a stream that fell behind owes, so that it keeps its rate where
        // one call per report could not.
        int64_t slots[kMaxBatch];
        int64_t lateInBatch = 0;
        UINT size = 0;
        int64_t next = n;
        while (next < count && size < kMaxBatch) {
            if (next > n && dueAt(options, clock, start, lateTicks, next) > sendAt) break;
            if (isSkipped(options, next)) {
                ++summary.skipped;
                ++next;
                continue;
            }
            if (isLate(options, next)) ++lateInBatch;
            slots[size++] = next++;
        }
        const UINT inserted = SendInput(size, batch, sizeof(INPUT));
        if (inserted == size) {
            summary.sent += size;
            summary.late += lateInBatch;
            summary.lastSlot = slots[size - 1];
            lastSent = sendAt;
        } else {
            summary.sent += inserted;
            failed += size - inserted;
            failure = GetLastError();
        }
        for (UINT i = 0; i < size; ++i) {
            const int64_t lag = sendAt - dueAt(options, clock, start, lateTicks, slots[i]);
            if (lag > maxLagTicks) maxLagTicks = lag;
            if (lag >= periodTicks) ++behind;
        }
        if (size > 1) ++batches;
        n = next;
    }
    summary.seconds = static_cast<double>(lastSent - start) / static_cast<double>(clock.ticksPerSecond);
    timeEndPeriod(1);

    std::printf("%s\n", injectSummaryJson(summary).c_str());
    std::fflush(stdout);
    std::fprintf(stderr,
                 "lag: at most %.0f us after a deadline, %lld reports a period or more behind, %lld calls "
                 "sent several\n",
                 static_cast<double>(maxLagTicks) * 1e6 / static_cast<double>(clock.ticksPerSecond),
                 static_cast<long long>(behind), static_cast<long long>(batches));
    if (failed > 0) {
        std::fprintf(stderr, "SendInput refused %lld reports (error %lu)\n", static_cast<long long>(failed),
                     static_cast<unsigned long>(failure));
        return 1;
    }
    return 0;
}
