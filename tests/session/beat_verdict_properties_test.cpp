// Rules the verdict holds by construction, checked over the simulator's sessions: missed beats
// never exceed the beats spanned minus the reports; a stream that ends while the PC is behind (a
// deficit it never caught up) leaves its tail unresolved, never missed.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "session/beat_verdict.h"
#include "session/simulated_session.h"
#include "tests/session/verdict_troubles.h"

namespace {

BeatVerdictCounts judge(const std::vector<SimulatedReport>& reports) {
    BeatVerdict verdict;
    for (const SimulatedReport& r : reports) verdict.addReport(r.arrivalNs, r.motion);
    return verdict.finish();
}

// Missed and motion-skipped beats lie between placed reports, each on a beat of its own, within
// the beats from the first one sent to the last arrival.
void expectWithinTheSpan(const std::vector<SimulatedReport>& reports, const std::string& what) {
    const BeatVerdictCounts v = judge(reports);
    if (reports.empty() || v.periodUs == 0) return;
    const double spanned =
        static_cast<double>(reports.back().arrivalNs - reports.front().sendNs) / (v.periodUs * 1000) + 1;
    const double placed = static_cast<double>(v.reports - v.unresolvedReports - v.throttledReports);
    EXPECT_LE(static_cast<double>(v.missedReports + v.motionSkippedBeats), spanned - placed + 1) << what;
}

}  // namespace

TEST(BeatVerdictProperties, MissedNeverExceedsTheBeatsSpannedMinusTheReports) {
    for (const double rate : kTroubleRatesHz) {
        for (const Trouble& t : kSingleTroubles) {
            for (uint64_t seed = 1; seed <= 2; ++seed) {
                SimulationTruth truth;
                const std::vector<SimulatedReport> reports = simulateSession(troubleSession(rate, t, seed), &truth);
                expectWithinTheSpan(reports, std::to_string(rate) + " Hz " + t.name);
            }
        }
    }
    for (const HandTrouble& t : kHandTroubles) {
        for (const bool leftOut : {false, true}) {
            SimulationTruth truth;
            const std::vector<SimulatedReport> reports = simulateSession(handTroubleSession(t, leftOut, 11), &truth);
            expectWithinTheSpan(reports, std::string(t.name) + (leftOut ? ", left out" : ""));
        }
    }
}

// A PC 40 ms behind from the fourth second to the end, handing reports over every 2 ms, nothing
// left out: the reports still late at the end are no evidence of missed beats. With a fast hand's
// motion and without any (Wine's zero moves read as none).
TEST(BeatVerdictProperties, AStreamThatEndsBehindLeavesItsTailUnresolved) {
    const HandTrouble* behindToTheEnd = nullptr;
    for (const HandTrouble& t : kHandTroubles) {
        if (std::string(t.name) == "fast, PC behind to the end") behindToTheEnd = &t;
    }
    ASSERT_NE(behindToTheEnd, nullptr);
    for (const bool withMotion : {true, false}) {
        for (uint64_t seed = 1; seed <= 4; ++seed) {
            SCOPED_TRACE(std::string(withMotion ? "with motion" : "no motion") + ", seed " + std::to_string(seed));
            SimulationTruth truth;
            std::vector<SimulatedReport> reports =
                simulateSession(handTroubleSession(*behindToTheEnd, false, seed), &truth);
            if (!withMotion) {
                for (SimulatedReport& r : reports) r.motion = ReportMotion();
            }
            ASSERT_GT(truth.lateAtEnd, 1000);
            const BeatVerdictCounts v = judge(reports);
            EXPECT_LE(v.missedReports, static_cast<int64_t>(reports.size()) / 1000);  // the red threshold
            EXPECT_GE(v.unresolvedReports, truth.lateAtEnd / 2);
        }
    }
}
