// corvelle-replay: drives the measurement engine from a trace on standard input, one command
// per line (clock N, report T [DX DY [B [W]]], update, reset, snapshot; blank lines and '#' comments
// are skipped; the notes among them name the device, the input and the background share) and prints
// each snapshot as one JSON line. A malformed line stops the replay with
// one message on standard error and exit code 2.
//
// --summary adds the session's summary line after the snapshots; --csv prints every report as
// index,timeNs,intervalUs,dx,dy instead of the snapshots; --svg FILE draws the session into FILE.
// A reset in the trace starts a new session for the summary, the picture and the intervals.

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif

#include "engine/rate_analyzer.h"
#include "session/session_summary.h"
#include "session/snapshot_json.h"
#include "session/session_svg.h"
#include "session/trace_format.h"

namespace {

int64_t traceNowNs = 0;

int64_t traceClock() {
    return traceNowNs;
}

constexpr int kExitMalformed = 2;
constexpr int kExitOutputFailed = 1;
constexpr int kExitUsage = 2;

constexpr const char* kUsage =
    "usage: corvelle-replay [--summary] [--csv] [--svg FILE] < TRACE\n"
    "  --summary   print the session's summary line after the snapshots\n"
    "  --csv       print index,timeNs,intervalUs,dx,dy for every report instead of the snapshots\n"
    "  --svg FILE  draw the session (rate, every interval, histogram) as an SVG picture\n";

struct ReplayOptions {
    bool summary = false;
    bool csv = false;
    const char* svgPath = nullptr;
    bool help = false;
};

// False, with a message, for anything it does not know.
bool parseOptions(int argc, char** argv, ReplayOptions& options, std::string& problem) {
    for (int i = 1; i < argc; ++i) {
        const char* arg = argv[i];
        if (std::strcmp(arg, "--summary") == 0) {
            options.summary = true;
        } else if (std::strcmp(arg, "--csv") == 0) {
            options.csv = true;
        } else if (std::strcmp(arg, "--svg") == 0) {
            if (i + 1 >= argc || argv[i + 1][0] == '\0') {
                problem = "--svg needs a file name";
                return false;
            }
            options.svgPath = argv[++i];
        } else if (std::strcmp(arg, "--help") == 0 || std::strcmp(arg, "-h") == 0) {
            options.help = true;
        } else {
            problem = std::string("unknown option ") + arg;
            return false;
        }
    }
    if (options.csv && options.summary) {
        problem = "--csv and --summary cannot be combined (the summary line is no CSV row)";
        return false;
    }
    return true;
}

// index,timeNs,intervalUs,dx,dy; the interval is empty for the first report of a session, the
// motion for a report whose line has none.
void appendCsvRow(std::string& out, int64_t index, int64_t timeNs, bool hasInterval, uint64_t intervalNs,
                  ReportMotion motion) {
    char buf[32];
    out.append(buf, std::to_chars(buf, buf + sizeof buf, index).ptr);
    out += ',';
    out.append(buf, std::to_chars(buf, buf + sizeof buf, timeNs).ptr);
    out += ',';
    if (hasInterval) {
        out.append(buf, std::to_chars(buf, buf + sizeof buf, static_cast<double>(intervalNs) / 1000.0).ptr);
    }
    out += ',';
    if (motion.known) out.append(buf, std::to_chars(buf, buf + sizeof buf, motion.dx).ptr);
    out += ',';
    if (motion.known) out.append(buf, std::to_chars(buf, buf + sizeof buf, motion.dy).ptr);
    out += '\n';
}

bool writeFile(const char* path, const std::string& content) {
    std::FILE* file = std::fopen(path, "wb");
    if (file == nullptr) return false;
    const bool written = std::fwrite(content.data(), 1, content.size(), file) == content.size();
    return (std::fclose(file) == 0) && written;
}

}  // namespace

int main(int argc, char** argv) {
    ReplayOptions options;
    std::string problem;
    if (!parseOptions(argc, argv, options, problem)) {
        std::fprintf(stderr, "corvelle-replay: %s\n%s", problem.c_str(), kUsage);
        return kExitUsage;
    }
    if (options.help) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    const bool summarise = options.summary || options.svgPath != nullptr;

#ifdef _WIN32
    // The same bytes as on any other system: no CRLF translation of the output, and a trace's
    // line ends are handled below whichever they are.
    _setmode(_fileno(stdin), _O_BINARY);
    _setmode(_fileno(stdout), _O_BINARY);
#endif
    static char outputBuffer[1 << 16];
    std::setvbuf(stdout, outputBuffer, _IOFBF, sizeof outputBuffer);

    traceNowNs = 0;
    RateAnalyzer engine(traceClock);
    SessionSummary summary;
    SessionContext context;

    // The session's time points as the summary takes them (never earlier than the previous one).
    int64_t reportIndex = 0;
    bool hasPrevious = false;
    int64_t previous = 0;

    std::string out;
    int exitCode = 0;
    if (options.csv) std::fputs("index,timeNs,intervalUs,dx,dy\n", stdout);
    const bool read = readTrace(stdin, context, [&](const TraceEntry& entry) {
        const TraceLine& line = entry.line;
        out.clear();
        switch (line.command) {
        case TraceCommand::Skip:
            break;  // the notes among the comments are in the context already
        case TraceCommand::Clock:
            traceNowNs = line.value;
            break;
        case TraceCommand::Report:
            engine.addReport(line.value);
            // With the trace's input note, the reports Windows throttled stay out of the verdict.
            if (summarise) {
                summary.addReport(line.value, line.motion,
                                  sessionReportThrottled(context, line.background, line.throttled));
            }
            if (options.csv) {
                const int64_t t = hasPrevious && line.value < previous ? previous : line.value;
                appendCsvRow(out, reportIndex, t, hasPrevious,
                             static_cast<uint64_t>(t) - static_cast<uint64_t>(previous), line.motion);
                previous = t;
                hasPrevious = true;
            }
            ++reportIndex;
            break;
        case TraceCommand::Update:
            engine.update();
            break;
        case TraceCommand::Reset:
            engine.reset();
            summary.reset();
            hasPrevious = false;
            break;
        case TraceCommand::Snapshot:
            if (!options.csv) {
                appendSnapshotJson(out, engine.snapshot());
                out += '\n';
            }
            break;
        case TraceCommand::Invalid:
            std::fflush(stdout);
            std::fprintf(stderr, "corvelle-replay: line %lld: %s: %.*s\n", entry.number, line.error,
                         static_cast<int>(entry.length), entry.text);
            exitCode = kExitMalformed;
            return false;
        }
        if (!out.empty()) std::fwrite(out.data(), 1, out.size(), stdout);
        return true;
    });
    if (exitCode != 0) return exitCode;
    if (!read) {
        std::fprintf(stderr, "corvelle-replay: cannot read standard input\n");
        return kExitOutputFailed;
    }

    if (summarise) {
        const SessionFigures figures = summary.figures();
        if (options.summary) {
            out = summaryJson(figures, context);
            out += '\n';
            std::fwrite(out.data(), 1, out.size(), stdout);
        }
        if (options.svgPath != nullptr && !writeFile(options.svgPath, sessionSvg(summary, figures, context))) {
            std::fprintf(stderr, "corvelle-replay: cannot write %s: %s\n", options.svgPath, std::strerror(errno));
            std::fflush(stdout);
            return kExitOutputFailed;
        }
    }
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
        std::fprintf(stderr, "corvelle-replay: cannot write standard output\n");
        return kExitOutputFailed;
    }
    return 0;
}
