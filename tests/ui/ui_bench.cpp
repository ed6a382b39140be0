// One full dashboard frame, headless: NewFrame, drawDashboard with a full history and
// histogram, Render. Target: 300 µs median or less.
#include <benchmark/benchmark.h>

#include "tests/ui/gui_harness.h"
#include "ui/dashboard_state.h"

namespace {

DashboardView fullView() {
    DashboardView view;
    view.runState = Running;
    RateSnapshot& s = view.stats;
    s.currentHz = 1000.0f;
    s.maxHz = 1012.0f;
    s.minHz = 987.0f;
    s.averageHz = 999.6f;
    s.statsValid = true;
    // Since 7 and 23 share no factor, the remainder passes through 0 to 22 before repeating: i =
    // 0, 1, 4 give 990, 997 and 995 Hz. Neighbouring points therefore differ, and the curve stays
    // within 990 to 1012 Hz.
    for (int i = 0; i < 600; ++i) s.history.push_back(990.0f + static_cast<float>((i * 7) % 23));
    // One bin of 3000 towers over 24 bins below 50; k = 1 gives 37, k = 2 gives 24.
    for (int k = 0; k < 25; ++k) s.histogram.push_back(k == 10 ? 3000 : (k * 37) % 50);
    s.binWidthUs = 100.0f;
    s.medianIntervalUs = 1000.0f;
    s.baseRateHz = 1000.0f;
    s.jitterUs = 21.0f;
    s.quality = 0.979f;
    s.abnormalCount = 3;
    s.abnormalRatio = 0.0007f;
    MouseDevice device;
    device.product = "Bench Mouse";
    device.transport = "USB";
    device.openable = true;
    view.devices.push_back(device);
    view.selectedDevice = 0;
    return view;
}

void DashboardFrame(benchmark::State& state) {
    GuiHarness gui(ImVec2(1920.0f, 1080.0f));
    // SkipWithError does not leave the function: the warm-up frames below still run, then the
    // timed loop makes no iterations.
    if (!gui.fontsLoaded()) state.SkipWithError("no test font: timing the library's font instead");
    const DashboardView view = fullView();
    for (int i = 0; i < 10; ++i) gui.frame(view);  // bake the glyphs first
    for (auto _ : state) {
        DashboardActions actions = gui.frame(view);
        benchmark::DoNotOptimize(actions);
    }
}
// Only aggregates over the ten repetitions are printed, among them the median that the target
// refers to.
BENCHMARK(DashboardFrame)->Unit(benchmark::kMicrosecond)->Repetitions(10)->ReportAggregatesOnly(true);

}  // namespace

BENCHMARK_MAIN();
