"""The Wine half of scripts/soak, which builds and copies the programs and then runs this:
scripts/soak.py MINUTES RUN, with the copied programs in RUN (CORVELLE_WIN_BUILD), the prefix in
CORVELLE_WINEPREFIX and the repository in CORVELLE_ROOT. What it measures and when it fails: see
scripts/soak. Exit code 0 when the soak passed, 1 when it failed.
"""
import re
import shutil
import sys
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "tests" / "e2e"))
import corvelle_e2e as e2e  # noqa: E402
from corvelle_e2e import Tools  # noqa: E402

STRETCH_SECONDS = 30
WARM_UP_SECONDS = 120
MEMORY_GROWTH_LIMIT = 2 * 1024 * 1024
STREAM_RATE = 1000
ANSWER_RETRY_SECONDS = 1
QUIT_SECONDS = 30
STATES = ("running", "paused", "running", "reset", "minimised", "restored")

# The program's locks, read from its sources: every std::mutex the folders it is built from
# declare, each taken as one object (the engine, the input monitor, the diagnostic log and the
# session recorder that hold them today are one a process).
PROGRAM_FOLDERS = ("app", "diag", "engine", "input", "session", "ui")
MUTEX = re.compile(r"\bstd::(?:recursive_|timed_|recursive_timed_|shared_)?mutex\s+(\w+)\s*[;{]")


def program_locks(root):
    """Every mutex the program declares, as "FILE NAME"."""
    found = []
    for folder in PROGRAM_FOLDERS:
        for path in sorted((root / folder).rglob("*")):
            if path.suffix in (".h", ".cpp"):
                text = path.read_text(encoding="utf-8", errors="replace")
                found += ["%s %s" % (path.relative_to(root), name) for name in MUTEX.findall(text)]
    return found


def field(name, line):
    match = re.search(r"%s=([0-9]+)" % name, line)
    return int(match.group(1)) if match else None


def mb(b):
    return "%.2f" % (b / 1048576)


class LogReader:
    """The diagnostic log's complete lines written since the last look."""

    def __init__(self, log):
        self.log, self.seen = log, 0

    def new_lines(self):
        text = e2e.read_text(self.log.path)
        complete = text.split("\n")[:-1]  # a line still being written is read next time
        lines, self.seen = complete[self.seen:], len(complete)
        return lines


def median_rate(lines):
    """The lower median of the figures lines' currentHz, as written ("-" without one)."""
    rates = sorted(re.findall(r"figures: currentHz=([0-9.]+)", "\n".join(lines)), key=float)
    return rates[(len(rates) + 1) // 2 - 1] if rates else "-"


def soak(desktop, procs, minutes, run, locks):
    problems = []
    temp = desktop.temp_dir()
    if temp is None:
        print("no temporary folder in %s" % desktop.prefix)
        return 1
    log = e2e.DiagnosticLog(temp)
    log.clear()
    log.on()
    try:
        dashboard = e2e.Dashboard(desktop, procs, procs.work)
        try:
            dashboard.start(run / "stderr.txt")
        except e2e.DashboardError as error:
            print("the dashboard did not start: %s" % error)
            return 1

        def key(name):
            dashboard.activate()
            dashboard.key(name)

        def enter(state):
            if state in ("running", "paused", "reset"):
                key({"running": "s", "paused": "p", "reset": "r"}[state])
            else:
                dashboard.probe("minimize" if state == "minimised" else "restore")

        def sample():
            # Asked again once if the window did not answer within 5 s: a busy machine can hold
            # up one frame that long; a program that has stopped answering misses both.
            line = dashboard.probe("sample")
            if "answering=0" in line:
                time.sleep(ANSWER_RETRY_SECONDS)
                line = dashboard.probe("sample")
            return line

        injector = e2e.Injector(procs)
        injector.start(STREAM_RATE, minutes * 60 + 60)
        key("s")

        table = open(run / "table.txt", "w")

        def tee(line):
            print(line)
            table.write(line + "\n")
            table.flush()

        tee("%-7s %-10s %11s %14s %8s %10s %7s %12s" % ("minute", "state", "private_MB", "working_set_MB", "handles",
                                                       "answering", "frames", "median_Hz"))
        reader = LogReader(log)
        private_after, handles_after = [], []
        start = time.monotonic()
        stretch = 0
        while time.monotonic() - start < minutes * 60:
            state = STATES[stretch % len(STATES)]
            enter(state)
            stretch += 1
            remaining = start + stretch * STRETCH_SECONDS - time.monotonic()
            if remaining > 0:
                time.sleep(remaining)
            if dashboard.proc.poll() is not None:
                problems.append("the program ended during stretch %d (%s)" % (stretch, state))
                break
            line = sample()
            lines = reader.new_lines()
            frames = len(e2e.fps_lines(lines))
            private, working = field("pagefile", line), field("workingset", line)
            handles, answering = field("handles", line), field("answering", line)
            elapsed = int(time.monotonic() - start)
            if private is None or handles is None:
                problems.append("no sample at %d s: %s" % (elapsed, line))
                break
            tee("%-7s %-10s %11.1f %14.1f %8s %10s %7s %12s" % ("%.1f" % (elapsed / 60), state, private / 1048576,
                                                                (working or 0) / 1048576, handles, answering, frames,
                                                                median_rate(lines)))
            if answering != 1:
                problems.append("the window did not answer at %d s" % elapsed)
            if elapsed >= WARM_UP_SECONDS:
                private_after.append(private)
                handles_after.append(handles)

        # The stream and the program end; Escape must still quit it cleanly.
        injector.stop()
        key("Escape")
        code = dashboard.end(QUIT_SECONDS)
        if code is None:
            problems.append("the program did not end within %d s of Escape" % QUIT_SECONDS)
        elif code != 0:
            problems.append("exit code %d after Escape" % code)
        ran = time.monotonic() - start
    finally:
        log.off()
        if log.path.is_file():
            shutil.copyfile(log.path, run / "crvl_debug.log")

    print()
    lock_events = len(locks)
    if len(private_after) >= 2:
        # Medians of three samples, so that one caught mid-allocation does not decide.
        first_private, last_private = e2e.median(private_after[:3]), e2e.median(private_after[-3:])
        first_handles, last_handles = e2e.median(handles_after[:3]), e2e.median(handles_after[-3:])
        growth = last_private - first_private
        tee("after the first %d s (medians of three samples): private memory %s MB -> %s MB (%s MB), handles %d -> %d"
            % (WARM_UP_SECONDS, mb(first_private), mb(last_private), mb(growth), first_handles, last_handles))
        if growth > MEMORY_GROWTH_LIMIT:
            problems.append("private memory grew by more than 2 MB after the first two minutes")
        if last_handles > first_handles + lock_events:
            problems.append("the handle count grew from %d to %d (more than the %d wait events of the program's locks)"
                            % (first_handles, last_handles, lock_events))
    else:
        problems.append("fewer than two samples after the first %d s" % WARM_UP_SECONDS)
    tee("ran %.1f minutes; files in %s" % (ran / 60, run))
    for problem in problems:
        tee("FAILED: %s" % problem)
    if not problems:
        tee("soak passed")
    table.close()
    return 1 if problems else 0


def main(argv):
    minutes, run = int(argv[0]), Path(argv[1])
    locks = program_locks(e2e.ROOT)
    print("the program's locks (%d): %s" % (len(locks), ", ".join(locks)))
    # The prefix's folder (and its lock) beside the runs, the programs from this run's copy.
    desktop = e2e.WineDesktop(build=run.parent)
    procs = None
    try:
        try:
            desktop.start()
        except RuntimeError as error:
            print(error)
            return 1
        procs = e2e.Processes(desktop.env, e2e.script_work())
        return soak(desktop, procs, minutes, run, locks)
    finally:
        e2e.end_script(desktop, procs)


if __name__ == "__main__":
    e2e.run_script(main, sys.argv[1:])
