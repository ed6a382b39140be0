"""The Wine half of scripts/capacity, which builds the programs and then runs this with its
arguments (the build folders in CORVELLE_WIN_BUILD and CORVELLE_HOST_BUILD). What each mode
prints: see scripts/capacity. It prints figures and asserts nothing; it fails (exit code 1) only
when the Wine desktop, the counter and the probe, or the dashboard do not start.
"""
import re
import subprocess
import sys
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "tests" / "e2e"))
import corvelle_e2e as e2e  # noqa: E402
from corvelle_e2e import Tools  # noqa: E402

RAW_COUNTER = e2e.WIN_BUILD / "corvelle-raw-counter.exe"
CAPACITY_BENCH = e2e.WIN_BUILD / "input-capacity-bench.exe"
START_SECONDS = 30  # for the counter's "ready" and the probe's device line
USAGE = """usage: scripts/capacity [RATE] [SECONDS] [RUNS]
       scripts/capacity --bench [REPORTS]
       scripts/capacity --frames [RATE] [SECONDS]"""


def numbers(args, defaults):
    """The whole numbers of `args`, the defaults for those not given (None for a bad one)."""
    if len(args) > len(defaults) or not all(a.isdigit() for a in args):
        return None
    return [int(a) for a in args] + list(defaults[len(args):])


# --- the input worker's capacity benchmark ---------------------------------------------------

def bench(desktop, procs, args):
    print("load before: %s" % e2e.load())
    subprocess.call(["wine", str(CAPACITY_BENCH), *args], env=desktop.env, stdin=subprocess.DEVNULL,
                    stderr=subprocess.STDOUT)
    print("load after: %s" % e2e.load())
    return 0


# --- rate runs: the counter and the probe on one stream --------------------------------------

def json_number(line, name):
    """A number of a JSON line as written ("" when the line has none)."""
    match = re.search(r'"%s":([-0-9.e+]+)' % name, line)
    return match.group(1) if match else ""


def as_float(text):
    try:
        return float(text)
    except ValueError:
        return 0.0


def steady_median(probe_lines, seconds):
    """The median currentHz of the steady seconds: the stream starts about 1 s after the probe's
    first line, and the first and the last seconds with it hold part of a second without
    reports. The median of an even count is the mean of the middle two."""
    values = []
    for n, text in enumerate((json_number(line, "currentHz") for line in probe_lines if '"currentHz":' in line), 1):
        if 3 <= n <= seconds and text:
            values.append(float(text))
    if not values:
        return "none"
    values.sort()
    m = len(values)
    middle = values[m // 2] if m % 2 else (values[m // 2 - 1] + values[m // 2]) / 2
    return "%.6g" % middle


def rate_runs(desktop, procs, rate, seconds, runs):
    work = procs.work
    for run in range(1, runs + 1):
        # The counter listens long enough for a stream that falls behind its deadlines.
        counter = procs.start(["wine", RAW_COUNTER, 3 * seconds + 8], work / "counter.out", work / "counter.err")
        probe = procs.start(["wine", Tools.probe, "--seconds", seconds + 3], work / "probe.out", work / "probe.err")
        if not (e2e.wait_for_text(work / "counter.out", "ready", START_SECONDS)
                and e2e.wait_for_text(work / "probe.out", "devices", START_SECONDS)):
            print("the counter or the probe did not start", file=sys.stderr)
            for name in ("counter.out", "counter.err", "probe.err"):
                sys.stderr.write(e2e.read_text(work / name))
            return 1
        time.sleep(0.5)
        print("run %d: load before: %s" % (run, e2e.load()))
        inject = procs.run(["wine", Tools.injector, "--rate", rate, "--seconds", seconds], name="inject")
        print("run %d: load after:  %s" % (run, e2e.load()))
        procs.wait(probe, 60)
        procs.wait(counter, 3 * seconds + 20)
        counter_lines = e2e.read_text(work / "counter.out").splitlines()
        probe_lines = e2e.read_text(work / "probe.out").splitlines()[1:]
        print("inject:  %s %s" % (inject.out.rstrip("\n"), inject.err.rstrip("\n")))
        print("counter: %s" % (counter_lines[-1] if counter_lines else ""))
        for line in probe_lines:
            f = lambda name: as_float(json_number(line, name))  # noqa: E731
            print("probe:   %5.2f s  currentHz %8.1f  averageHz %8.1f  baseRateHz %8.1f  abnormal %5.1f %%"
                  % (f("elapsedS"), f("currentHz"), f("averageHz"), f("baseRateHz"), 100 * f("abnormalRatio")))
        sent = re.search(r'"sent":([0-9]*)', inject.out)
        counted = re.search(r'"reports":([0-9]*)', "\n".join(counter_lines))
        print("summary: rate %d Hz, sent %s, counter received %s, probe median currentHz %s"
              % (rate, sent.group(1) if sent else "?", counted.group(1) if counted else "?",
                 steady_median(probe_lines, seconds)))
    return 0


# --- frames: the dashboard's frame cost, idle and injected -----------------------------------

FRAME_CPU = re.compile(r"^\[ *([0-9.]+)\] frameCpu=([0-9.]+)ms frames=([0-9]+)$")
DELIVERED = re.compile(r"figures: .*deliveredReports=([0-9]+)")


def log_mark(log):
    """The time stamp of the diagnostic log's last stamped line, in seconds."""
    stamps = [t for t in (e2e.stamp(line) for line in log.lines()) if t is not None]
    return stamps[-1] if stamps else 0.0


def log_between(lines, start, end):
    """The lines stamped after `start` and at most at `end` (seconds)."""
    return [line for line in lines if start < (e2e.stamp(line) or 0.0) <= end]


def frame_costs(lines, a, b, c):
    """Frames and the main thread's processor time per frame, idle (a, b] and injected (b, c];
    the first frameCpu line of each stretch straddles its start and is left out."""
    frames, cpu, seen = [0, 0], [0.0, 0.0], [False, False]
    for line in lines:
        match = FRAME_CPU.match(line)
        if not match:
            continue
        t, ms, n = float(match.group(1)), float(match.group(2)), int(match.group(3))
        s = 0 if a < t <= b else 1 if b < t <= c else None
        if s is None:
            continue
        if not seen[s]:
            seen[s] = True
            continue
        frames[s] += n
        cpu[s] += ms * n
    per = [cpu[s] / frames[s] if frames[s] else 0.0 for s in (0, 1)]
    for s, name in enumerate(("idle", "injected")):
        print("%-9s %5d frames, main thread %.2f ms of processor time per frame" % (name + ":", frames[s], per[s]))
    if per[0] > 0:
        print("ratio injected / idle: %.2f" % (per[1] / per[0]))


def last_delivered(lines):
    values = [int(m.group(1)) for m in (DELIVERED.search(line) for line in lines) if m]
    return values[-1] if values else 0


def frames(desktop, procs, rate, seconds):
    temp = desktop.temp_dir()
    if temp is None:
        print("no Temp folder in %s" % desktop.prefix, file=sys.stderr)
        return 1
    log = e2e.DiagnosticLog(temp)
    log.clear()
    log.on()
    try:
        dashboard = e2e.Dashboard(desktop, procs, procs.work)
        try:
            dashboard.start(procs.work / "dashboard.err")
        except e2e.DashboardError as error:
            print("the dashboard did not start: %s" % error, file=sys.stderr)
            return 1
        # A test running, the pointer over the pad: Wine delivers each injected move as a mouse
        # message to the window under the pointer, which a real mouse's coalesced moves never cost.
        dashboard.key("s")
        e2e.rest_pointer_on_pad(dashboard)
        time.sleep(2)
        a = log_mark(log)
        print("idle:     load %s" % e2e.load())
        time.sleep(seconds)
        b = log_mark(log)
        print("injected: load %s" % e2e.load())
        subprocess.call(["wine", str(Tools.injector), "--rate", str(rate), "--seconds", str(seconds)],
                        env=desktop.env, stdin=subprocess.DEVNULL, stderr=subprocess.STDOUT)
        c = log_mark(log)
        # A figures line after the last report has come (Wine may hand the stream over late).
        time.sleep(3)
        print("after:    load %s" % e2e.load())
        dashboard.quit()
    finally:
        log.off()
    lines = log.lines()
    frame_costs(lines, a, b, c)
    # What the dashboard read meanwhile: its figures lines of the injected stretch.
    injected = log_between(lines, b, c)
    print("the dashboard meanwhile (medians of its figures lines): " + ", ".join(
        "%s %s" % (key, e2e.show(e2e.log_figure(injected, key))) for key in ("currentHz", "averageHz", "medianIntervalUs")))
    # Every report delivered, however late: the count the last figures line gives against the
    # one before the stream.
    before = last_delivered(log_between(lines, -1, b))
    print("reports delivered to the dashboard during the stream: %d" % (last_delivered(lines) - before))
    return 0


def main(argv):
    mode, args = "rate", argv
    if args and args[0] in ("--bench", "--frames"):
        mode, args = args[0][2:], args[1:]
    given = numbers(args, {"rate": (8000, 6, 1), "bench": (None,), "frames": (4000, 15)}[mode])
    if given is None:
        print(USAGE, file=sys.stderr)
        return 64
    desktop = e2e.WineDesktop()
    procs = None
    try:
        try:
            desktop.start()
        except RuntimeError as error:
            print(error, file=sys.stderr)
            return 1
        procs = e2e.Processes(desktop.env, e2e.script_work())
        if mode == "bench":
            return bench(desktop, procs, args)
        if mode == "frames":
            return frames(desktop, procs, *given)
        return rate_runs(desktop, procs, *given)
    finally:
        e2e.end_script(desktop, procs)


if __name__ == "__main__":
    e2e.run_script(main, sys.argv[1:])
