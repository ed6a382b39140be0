#include "app/live_verdict.h"

#include <algorithm>
#include <memory>

#include "session/beat_verdict.h"

namespace {

// The verdict and what the dashboard last showed of it.
struct LiveVerdictState {
    BeatVerdict verdict;
    SessionLiveCounts quiet;  // the counts with the last reports settled, at the last rest
};

}  // namespace

SessionObserver liveVerdictObserver() {
    // Shared by the callables; only the writer thread touches it.
    auto state = std::make_shared<LiveVerdictState>();
    SessionObserver observer;
    observer.reset = [state] {
        state->verdict.reset();
        state->quiet = SessionLiveCounts{};
    };
    observer.add = [state](const RecordedReport* reports, std::size_t count) {
        for (std::size_t i = 0; i < count; ++i) {
            state->verdict.addReport(reports[i].timeNs, reports[i].motion, reports[i].throttled);
        }
        const BeatVerdictCounts settled = state->verdict.settled();
        // After a rest the reports before it were settled as the session's end; once the hand moves
        // again they stay open until a second of newer beats settles them. Never show fewer than at
        // the rest meanwhile.
        SessionLiveCounts counts;
        counts.reports = settled.reports;
        counts.missedReports = std::max(settled.missedReports, state->quiet.missedReports);
        counts.lateReports = std::max(settled.lateReports, state->quiet.lateReports);
        return counts;
    };
    observer.quiet = [state] {
        const BeatVerdictCounts end = state->verdict.finish();
        state->quiet.reports = end.reports;
        state->quiet.missedReports = std::max(end.missedReports, state->verdict.settled().missedReports);
        state->quiet.lateReports = std::max(end.lateReports, state->verdict.settled().lateReports);
        return state->quiet;
    };
    return observer;
}
