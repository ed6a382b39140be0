// corvelle-simulate: a mouse session of the model the missed/late verdict is built on, as a
// trace corvelle-replay reads, with its ground truth as one JSON line. Deterministic for a seed.
//
// The trace reads as the probe's: the engine's clock is set before every report and every
// frame (60 a second, with an update), and a snapshot is taken once a second, so
// `corvelle-replay --summary` prints one line a second and the summary. With a hand each
// report line carries its counts, and the truth tells the beats the hand left empty.

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <string>

#include "session/simulated_session.h"
#include "session/trace_format.h"
#include "tools/simulate/simulate_options.h"

namespace {

constexpr int kExitUsage = 2;
constexpr int kExitOutputFailed = 1;
constexpr int64_t kFrameNs = 16'666'667;  // a 60 Hz frame: the engine's update
constexpr int64_t kFramesPerSnapshot = 60;

// With a hand or a PC behind (`extended`), also the beats the hand left empty and the late
// reports' truth; without, the line as it always was.
std::string truthJson(const SimulationTruth& truth, bool extended) {
    char line[384];
    int n = std::snprintf(line, sizeof line,
                          "{\"slots\":%" PRId64 ",\"reports\":%" PRId64 ",\"missed\":%" PRId64 ",\"late\":%" PRId64
                          ",\"idleGaps\":%" PRId64,
                          truth.slots, truth.reports, truth.missed, truth.late, truth.idleGaps);
    if (extended) {
        n += std::snprintf(line + n, sizeof line - static_cast<std::size_t>(n),
                           ",\"empty\":%" PRId64 ",\"lateAtEnd\":%" PRId64 ",\"longestLateUs\":%.1f", truth.empty,
                           truth.lateAtEnd, static_cast<double>(truth.longestLateNs) / 1e3);
    }
    std::snprintf(line + n, sizeof line - static_cast<std::size_t>(n), "}");
    return line;
}

constexpr std::size_t kChunk = std::size_t{1} << 16;

const char* pathName(HandPath path) {
    switch (path) {
    case HandPath::Sweeps:
        return "sweeps";
    case HandPath::Circles:
        return "circles";
    default:
        return "straight";
    }
}

// Writes the frames due up to `untilNs` (exclusive).
void writeFrames(std::string& out, int64_t& nextFrame, int64_t& frames, int64_t untilNs) {
    while (nextFrame < untilNs) {
        appendClockLine(out, nextFrame);
        out += kUpdateLine;
        if (++frames % kFramesPerSnapshot == 0) out += kSnapshotLine;
        nextFrame += kFrameNs;
    }
}

}  // namespace

int main(int argc, char** argv) {
    SimulateOptions options;
    std::string problem;
    if (!parseSimulateOptions(argc, argv, options, problem)) {
        std::fprintf(stderr, "corvelle-simulate: %s\n%s", problem.c_str(), kSimulateUsage);
        return kExitUsage;
    }
    if (options.help) {
        std::fputs(kSimulateUsage, stdout);
        return 0;
    }

    const bool toStdout = options.tracePath.empty() || options.tracePath == "-";
    std::FILE* out = toStdout ? stdout : std::fopen(options.tracePath.c_str(), "wb");
    if (out == nullptr) {
        std::fprintf(stderr, "corvelle-simulate: cannot create %s: %s\n", options.tracePath.c_str(),
                     std::strerror(errno));
        return kExitOutputFailed;
    }
    static char buffer[1 << 16];
    std::setvbuf(out, buffer, _IOFBF, sizeof buffer);

    const SimulationOptions& s = options.session;
    std::fprintf(out,
                 "# corvelle-simulate: rate %g Hz, %g s, seed %" PRIu64 ", ppm %g, jitter %g us, stall every %" PRId64
                 " for %g ms, backlog share %g, drop every %" PRId64 " or chance %g, pause every %g s\n",
                 s.rateHz, s.seconds, s.seed, s.ppm, s.jitterUs, s.stallEvery, s.stallMs, s.backlogShare, s.dropEvery,
                 s.dropChance, s.pauseEvery);
    const bool hasHand = s.hand.speed > 0;
    const bool extended = hasHand || s.behind.lagMs > 0;
    if (hasHand) {
        std::fprintf(out, "# hand: %g to %g counts/s, direction %g deg, %s, cycle %g s\n", s.hand.speed,
                     s.hand.speedEnd < 0 ? s.hand.speed : s.hand.speedEnd, s.hand.directionDeg, pathName(s.hand.path),
                     s.hand.cycleSeconds);
    }
    if (s.behind.lagMs > 0) {
        std::fprintf(out, "# behind: up to %g ms, every %g s, for %g s, bursts every %g ms%s\n", s.behind.lagMs,
                     s.behind.everySeconds, s.behind.seconds, s.behind.burstMs, s.behind.atEnd ? ", to the end" : "");
    }

    SessionSimulator simulator(s);
    SimulatedReport report;
    bool started = false;
    int64_t nextFrame = 0;
    int64_t frames = 0;
    std::string lines;  // written out in chunks
    while (simulator.next(report)) {
        if (!started) {
            // The engine's session starts just before the first report.
            appendClockLine(lines, report.arrivalNs);
            lines += kResetLine;
            nextFrame = report.arrivalNs + kFrameNs;
            started = true;
        }
        writeFrames(lines, nextFrame, frames, report.arrivalNs);
        appendClockLine(lines, report.arrivalNs);
        // Without a hand the reports carry no motion.
        appendReportLine(lines, report.arrivalNs,
                         hasHand ? ReportMotion{report.motion.dx, report.motion.dy, true} : ReportMotion{}, false);
        if (lines.size() >= kChunk) {
            std::fwrite(lines.data(), 1, lines.size(), out);
            lines.clear();
        }
    }
    writeFrames(lines, nextFrame, frames, nextFrame + 1);  // the last frame after the last report
    std::fwrite(lines.data(), 1, lines.size(), out);
    const std::string truth = truthJson(simulator.truth(), extended);
    std::fprintf(out, "# truth: %s\n", truth.c_str());

    const bool written = std::fflush(out) == 0 && !std::ferror(out);
    if (!toStdout && std::fclose(out) != 0) {
        std::fprintf(stderr, "corvelle-simulate: cannot write %s\n", options.tracePath.c_str());
        return kExitOutputFailed;
    }
    if (!written) {
        std::fprintf(stderr, "corvelle-simulate: cannot write the trace\n");
        return kExitOutputFailed;
    }
    std::fprintf(toStdout ? stderr : stdout, "%s\n", truth.c_str());
    return std::fflush(stdout) == 0 ? 0 : kExitOutputFailed;
}
