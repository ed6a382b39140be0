// corvelle-replay: drives the measurement engine from a trace on standard input, one command
// per line (clock N, report T, update, reset, snapshot; blank lines and '#' comments are
// skipped) and prints each snapshot as one JSON line. A malformed line stops the replay with
// one message on standard error and exit code 2.

#include <cstdio>
#include <cstdlib>
#include <string>

#include "engine/rate_analyzer.h"
#include "tools/common/snapshot_json.h"
#include "tools/replay/trace_line.h"

namespace {

int64_t gTraceNowNs = 0;

int64_t traceClock() { return gTraceNowNs; }

constexpr int kExitMalformed = 2;
constexpr int kExitOutputFailed = 1;

}  // namespace

int main() {
    static char outputBuffer[1 << 16];
    std::setvbuf(stdout, outputBuffer, _IOFBF, sizeof outputBuffer);

    gTraceNowNs = 0;
    RateAnalyzer engine(traceClock);

    char* text = nullptr;
    std::size_t capacity = 0;
    long long lineNumber = 0;
    std::string json;
    ssize_t length;
    while ((length = getline(&text, &capacity, stdin)) >= 0) {
        ++lineNumber;
        std::size_t n = static_cast<std::size_t>(length);
        if (n > 0 && text[n - 1] == '\n') --n;
        if (n > 0 && text[n - 1] == '\r') --n;  // traces written with CRLF line ends
        const TraceLine line = parseTraceLine(text, n);
        switch (line.command) {
        case TraceCommand::Skip:
            break;
        case TraceCommand::Clock:
            gTraceNowNs = line.value;
            break;
        case TraceCommand::Report:
            engine.addReport(line.value);
            break;
        case TraceCommand::Update:
            engine.update();
            break;
        case TraceCommand::Reset:
            engine.reset();
            break;
        case TraceCommand::Snapshot:
            json.clear();
            appendSnapshotJson(json, engine.snapshot());
            json += '\n';
            std::fwrite(json.data(), 1, json.size(), stdout);
            break;
        case TraceCommand::Invalid:
            std::fflush(stdout);
            std::fprintf(stderr, "corvelle-replay: line %lld: %s: %.*s\n", lineNumber, line.error,
                         static_cast<int>(n), text);
            std::free(text);
            return kExitMalformed;
        }
    }
    std::free(text);
    if (std::ferror(stdin)) {
        std::fprintf(stderr, "corvelle-replay: cannot read standard input\n");
        return kExitOutputFailed;
    }
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
        std::fprintf(stderr, "corvelle-replay: cannot write standard output\n");
        return kExitOutputFailed;
    }
    return 0;
}
