// Every committed seed of the fuzzing corpus (tests/fuzz/corpus/<harness>/) goes through its
// harness's entry function, so an input that once broke something stays a regression test; and
// the harnesses' properties against the simulator's truth, which they must never contradict.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "session/session_summary.h"
#include "session/simulated_session.h"
#include "tests/fuzz/fuzz_targets.h"

namespace {

struct Harness {
    const char* name;
    void (*entry)(const uint8_t*, std::size_t);
};

const Harness kHarnesses[] = {
    {"trace_lines", fuzzTraceLines},
    {"device_naming", fuzzDeviceNaming},
    {"probe_command_line", fuzzProbeCommandLine},
    {"inject_command_line", fuzzInjectCommandLine},
};

class FuzzCorpus : public testing::TestWithParam<Harness> {};

TEST_P(FuzzCorpus, EverySeedPasses) {
    const std::filesystem::path folder = std::filesystem::path(CORVELLE_FUZZ_CORPUS) / GetParam().name;
    ASSERT_TRUE(std::filesystem::is_directory(folder)) << folder;
    int seeds = 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        if (!entry.is_regular_file()) continue;
        std::ifstream file(entry.path(), std::ios::binary);
        const std::vector<char> bytes{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
        SCOPED_TRACE(entry.path().string());
        // A broken property aborts the program, naming the seed in the output above it.
        std::printf("seed %s\n", entry.path().filename().string().c_str());
        GetParam().entry(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
        ++seeds;
    }
    EXPECT_GT(seeds, 0) << "no seed in " << folder;
}

INSTANTIATE_TEST_SUITE_P(Harnesses, FuzzCorpus, testing::ValuesIn(kHarnesses),
                         [](const testing::TestParamInfo<Harness>& info) { return std::string(info.param.name); });

// A PC behind from a session's first report to its last makes every report late, the first one
// too: by the simulator's truth, and by the verdict. The trace harness takes such a session as
// it is (a bound of one late report per interval, reports - 1, aborted on it).
TEST(FuzzTraceLines, EveryReportLate) {
    SimulationOptions o;
    o.rateHz = 1000;
    o.seconds = 0.02;
    o.jitterUs = 2000;  // a mean latency of two periods: with this seed all 20 reports are late
    o.seed = 24;
    SimulationTruth truth;
    SessionSummary summary;
    std::string trace;
    for (const SimulatedReport& r : simulateSession(o, &truth)) {
        summary.addReport(r.arrivalNs);
        trace += "report " + std::to_string(r.arrivalNs) + "\n";
    }
    ASSERT_EQ(truth.reports, 20);
    ASSERT_EQ(truth.late, truth.reports);
    EXPECT_EQ(summary.figures().lateReports, truth.late);
    fuzzTraceLines(reinterpret_cast<const uint8_t*>(trace.data()), trace.size());
}

}  // namespace
