#include "app/live_verdict.h"

#include <memory>

#include "session/beat_verdict.h"

SessionObserver liveVerdictObserver() {
    // Shared by the two callables; only the writer thread touches it.
    auto verdict = std::make_shared<BeatVerdict>();
    SessionObserver observer;
    observer.reset = [verdict] { verdict->reset(); };
    observer.add = [verdict](const int64_t* timesNs, std::size_t count) {
        for (std::size_t i = 0; i < count; ++i) verdict->addReport(timesNs[i]);
        const BeatVerdictCounts settled = verdict->settled();
        SessionLiveCounts counts;
        counts.reports = settled.reports;
        counts.missedReports = settled.missedReports;
        counts.lateReports = settled.lateReports;
        return counts;
    };
    return observer;
}
