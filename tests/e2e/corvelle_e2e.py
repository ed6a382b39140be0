"""Driving Corvelle's programs under Wine from outside: the one driver of the end-to-end tests
(conftest.py holds the pytest fixtures built on it) and of the scripts that run the dashboard
(scripts/run's self-demo, scripts/capacity and scripts/soak, through scripts/*.py).

What lives here, each defined once:
  - the build's programs (Tools) and the Wine desktop: a headless X server, the Wine prefix in
    the windows build folder and its server (WineDesktop); the prefix itself is made by
    scripts/wine-env.sh, which stays the one place that knows how;
  - processes (Processes): every program started is tracked by its PID and stopped by it, never
    by name; output goes to files, never pipes (a Wine service process left behind would hold a
    pipe open);
  - JSON lines (json_lines, probe figures) and the diagnostic log's lines (DiagnosticLog);
  - the injector (Injection) and its "held" rule (injector_held);
  - the dashboard's window (Dashboard), its layout and palette from corvelle-layout, keys sent to
    it, and screenshots measured in its client coordinates (Shot);
  - within(value, target, percent), and Verdict, which judges a case's checks that do not depend
    on timing before it may skip the ones that do;
  - for the scripts: their exit on Ctrl+C (run_script), their work folder and clean-up
    (script_work, end_script), the prefix's Documents folder and the pointer over the pad.

Only the standard library is imported at the top (pytest only where a case fails or skips), so
the scripts use it with any Python 3.
"""
import json
import os
import re
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import time
from dataclasses import dataclass, field
from pathlib import Path

# --- the build -------------------------------------------------------------------------------

ROOT = Path(os.environ.get("CORVELLE_ROOT") or Path(__file__).resolve().parents[2])
WIN_BUILD = Path(os.environ.get("CORVELLE_WIN_BUILD") or ROOT / "build" / "windows")
HOST_BUILD = Path(os.environ.get("CORVELLE_HOST_BUILD") or ROOT / "build" / "host")
WINE_ENV_SCRIPT = ROOT / "scripts" / "wine-env.sh"


class Tools:
    """The programs the cases drive (windows preset: .exe under Wine; host preset: native)."""

    program = WIN_BUILD / "Corvelle.exe"
    device_loss = WIN_BUILD / "corvelle-device-loss.exe"
    window_probe = WIN_BUILD / "corvelle-window-probe.exe"
    injector = WIN_BUILD / "corvelle-inject.exe"
    probe = WIN_BUILD / "corvelle-probe.exe"
    version_text = WIN_BUILD / "version.txt"
    layout = HOST_BUILD / "corvelle-layout"
    mover = HOST_BUILD / "corvelle-pointer-mover"
    replay = HOST_BUILD / "corvelle-replay"


def missing(*tools):
    """The tools of `tools` that have not been built, as one message ("" when all are there)."""
    absent = [str(t) for t in tools if not Path(t).is_file()]
    return "missing %s (build the windows and host presets)" % ", ".join(absent) if absent else ""


def require(*tools):
    """Fails the case (never skips it) when a program it drives has not been built."""
    problem = missing(*tools)
    if problem:
        import pytest
        pytest.fail(problem, pytrace=False)


def load():
    """The load averages, for a figure's or a skip's context."""
    return " ".join(Path("/proc/loadavg").read_text().split()[:3])


# --- processes -------------------------------------------------------------------------------

@dataclass
class Result:
    """A finished program: exit code (None when it was stopped at its time limit), its output."""

    code: object
    out: str
    err: str


class Processes:
    """Programs started for a case. Every one is tracked by its PID and stopped by it (SIGTERM,
    then SIGKILL if it does not end within 10 s), newest first, by stop_all()."""

    def __init__(self, env=None, work=None):
        self.env = env if env is not None else dict(os.environ)
        self.work = Path(work) if work else Path(tempfile.mkdtemp(prefix="corvelle-e2e-"))
        self.running = []

    def start(self, args, out=None, err=None, env=None):
        """Starts `args` in the background, its output into the files `out` and `err` (discarded
        when None); returns the Popen, tracked."""
        merged = dict(self.env, **(env or {}))
        with open(out or os.devnull, "wb") as o, open(err or os.devnull, "wb") as e:
            proc = subprocess.Popen([str(a) for a in args], stdin=subprocess.DEVNULL, stdout=o, stderr=e,
                                    env=merged)
        self.running.append(proc)
        return proc

    def wait(self, proc, seconds):
        """Waits up to `seconds` for `proc` to end: its exit code, or None (left running)."""
        if proc is None:
            return None
        try:
            code = proc.wait(timeout=seconds)
        except subprocess.TimeoutExpired:
            return None
        self._forget(proc)
        return code

    def stop(self, proc):
        """Stops `proc` by its PID if it still runs, and forgets it."""
        if proc is None:
            return
        if proc.poll() is None:
            try:
                os.kill(proc.pid, signal.SIGTERM)
                proc.wait(timeout=10)
            except subprocess.TimeoutExpired:
                os.kill(proc.pid, signal.SIGKILL)
                proc.wait()
            except ProcessLookupError:
                pass
        self._forget(proc)

    def stop_all(self):
        for proc in reversed(list(self.running)):
            self.stop(proc)

    def run(self, args, seconds=None, stdin=None, env=None, name="run"):
        """Runs `args` to its end (stopped after `seconds`, then code None), stdin from the file
        `stdin`; its output read back from files, carriage returns removed."""
        out, err = self.work / (name + ".out"), self.work / (name + ".err")
        merged = dict(self.env, **(env or {}))
        with open(stdin or os.devnull, "rb") as i, open(out, "wb") as o, open(err, "wb") as e:
            proc = subprocess.Popen([str(a) for a in args], stdin=i, stdout=o, stderr=e, env=merged)
            self.running.append(proc)
            code = self.wait(proc, seconds)
            if code is None:
                self.stop(proc)
        return Result(code, read_text(out), read_text(err))

    def _forget(self, proc):
        if proc in self.running:
            self.running.remove(proc)


def read_text(path):
    """A file's text without carriage returns ("" when it is not there)."""
    try:
        return Path(path).read_text(encoding="utf-8", errors="replace").replace("\r", "")
    except FileNotFoundError:
        return ""


def replay(trace, *args):
    """Feeds `trace` (text) to corvelle-replay (host build), options `args`: its Result."""
    require(Tools.replay)
    done = subprocess.run([str(Tools.replay), *args], input=trace.encode(), capture_output=True)
    return Result(done.returncode, done.stdout.decode(errors="replace"), done.stderr.decode(errors="replace"))


def poll(seconds, predicate, interval=0.2):
    """Calls `predicate` every `interval` s until it returns true, at most `seconds` long."""
    deadline = time.monotonic() + seconds
    while True:
        if predicate():
            return True
        if time.monotonic() >= deadline:
            return False
        time.sleep(interval)


def wait_for_text(path, text, seconds, proc=None):
    """Waits until the file holds `text`; false after `seconds` or once `proc` has ended."""
    def there():
        if text in read_text(path):
            return True
        if proc is not None and proc.poll() is not None:
            raise _Ended()
        return False
    try:
        return poll(seconds, there, 0.1)
    except _Ended:
        return text in read_text(path)


class _Ended(Exception):
    pass


def cpu_ticks(pid):
    """The processor time (user + system) a process has used, in clock ticks (0 once it ended)."""
    try:
        fields = Path("/proc/%d/stat" % pid).read_text().rsplit(")", 1)[1].split()
    except (FileNotFoundError, ProcessLookupError):
        return 0
    return int(fields[11]) + int(fields[12])


# --- the Wine desktop ------------------------------------------------------------------------

DESKTOP_SIZE = os.environ.get("CORVELLE_DESKTOP_SIZE", "1280x800")
WINE_VARIABLES = ("WINEPREFIX", "WINEDEBUG", "WINEDLLOVERRIDES", "WINEARCH")


def wine_env_call(build, *commands, env=None):
    """Runs functions of scripts/wine-env.sh for the build folder `build` (after
    corvelle_wine_env, or corvelle_prepare_prefix when it is the first command), with the
    variables of `env` added (CORVELLE_WINEPREFIX, CORVELLE_DESKTOP_SIZE); returns the Wine
    variables they exported, or raises RuntimeError with what they printed."""
    script = '. "$1" || exit 1; build="$2"; shift 2\n'
    if not commands or commands[0] != "corvelle_prepare_prefix":
        script += 'corvelle_wine_env "$build" || exit 1\n'
    script += 'for c in "$@"; do eval "$c" >&2 || exit 1; done\nenv -0\n'
    done = subprocess.run(["bash", "-c", script, "wine-env", str(WINE_ENV_SCRIPT), str(build),
                           *commands], stdin=subprocess.DEVNULL, capture_output=True,
                          env=dict(os.environ, **(env or {})))
    if done.returncode != 0:
        raise RuntimeError("%s failed: %s" % (" ".join(commands), done.stderr.decode(errors="replace")))
    pairs = (item.split("=", 1) for item in done.stdout.decode(errors="replace").split("\0") if "=" in item)
    return {k: v for k, v in pairs if k in WINE_VARIABLES}


class WineDesktop:
    """A headless X server and the Wine prefix of the windows build folder, with a persistent
    wineserver: the Wine virtual desktop fills the X screen.

    With `display` given (scripts/test's own X server, whose prefix and wineserver it started)
    this one is used and left running; otherwise an Xvfb is started (on `xvfb_display`, e.g.
    ":43", or the first free number) together with the prefix's server, and both are stopped by
    stop().

    A desktop of another `size` ("1920x1080") or with another `log_pixels` (the dpi Windows
    reports, 96 at 100 %) has a prefix of its own in the build folder: both hold for a whole
    prefix."""

    def __init__(self, display=None, xvfb_display=None, build=WIN_BUILD, size=None, log_pixels=None):
        self.build = Path(build)
        self.display = display
        self.xvfb_display = xvfb_display
        self.size = size or DESKTOP_SIZE
        self.log_pixels = log_pixels
        self.prefix_env = {}
        if size or log_pixels:
            name = "wineprefix-%s-%ddpi" % (self.size, log_pixels or 96)
            self.prefix_env = {"CORVELLE_WINEPREFIX": str(self.build / name), "CORVELLE_DESKTOP_SIZE": self.size}
        self.xvfb = None
        self.own_server = False
        self.env = dict(os.environ)
        self.procs = None
        self._temp_dir = None

    def start(self):
        if not self.display:
            self._start_xvfb()
        self.env["DISPLAY"] = self.display
        self.env.update(wine_env_call(self.build, "corvelle_prepare_prefix \"$build\"", env=self.prefix_env))
        self.procs = Processes(self.env)
        if self.xvfb is not None:
            # A wineserver left running for this prefix would keep its desktop on another display.
            self.procs.run(["wineserver", "-k"], 30, name="wineserver-k")
            self.procs.run(["wineserver", "-w"], 60, name="wineserver-w")
            self.own_server = True
            self.procs.run(["wineserver", "-p"], 30, name="wineserver-p")
            self.procs.run(["wine", "wineboot"], 120, name="wineboot")
        if self.log_pixels:
            self.set_log_pixels(self.log_pixels)
        return self

    def stop(self):
        if self.own_server:
            self.procs.run(["wineserver", "-k"], 30, name="wineserver-k")
            self.own_server = False
        if self.xvfb is not None:
            self.procs.stop(self.xvfb)
            self.xvfb = None
        if self.procs is not None:
            shutil.rmtree(self.procs.work, ignore_errors=True)

    def _start_xvfb(self):
        if shutil.which("Xvfb") is None:
            raise RuntimeError("Xvfb is not installed (run scripts/setup)")
        procs = Processes(self.env)
        number_file = procs.work / "display"
        screen = ["-screen", "0", self.size + "x24", "-nolisten", "tcp", "-noreset"]
        if self.xvfb_display:
            self.xvfb = procs.start(["Xvfb", self.xvfb_display] + screen)
            self.display = self.xvfb_display
            ready = poll(10, lambda: Path("/tmp/.X11-unix/X" + self.display.lstrip(":")).exists()
                         or self.xvfb.poll() is not None, 0.1) and self.xvfb.poll() is None
        else:
            # -displayfd writes the number it chose to the descriptor once it listens.
            fd = os.open(number_file, os.O_WRONLY | os.O_CREAT | os.O_TRUNC)
            self.xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(fd)] + screen, pass_fds=(fd,),
                                         stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                         stderr=subprocess.DEVNULL)
            os.close(fd)
            ready = poll(10, lambda: read_text(number_file).strip() != "" or self.xvfb.poll() is not None, 0.1)
            ready = ready and self.xvfb.poll() is None
            self.display = ":" + read_text(number_file).strip()
        shutil.rmtree(procs.work, ignore_errors=True)
        if not ready:
            raise RuntimeError("Xvfb did not start")

    # What the cases ask of the prefix.

    def wine(self, procs, *args, seconds=60, name="wine"):
        """Runs a Windows program (or Wine command) to its end: a Result."""
        return procs.run(["wine", *args], seconds, name=name)

    @property
    def prefix(self):
        return Path(self.env["WINEPREFIX"])

    def temp_dir(self):
        """The Wine user's temporary folder, as the programs see %TEMP% (None if there is none)."""
        # Asked up to three times: a first wine call of a run has come back empty once.
        for _ in range(3):
            if self._temp_dir is not None:
                break
            echoed = self.procs.run(["wine", "cmd", "/c", "echo", "%TEMP%"], 60, name="temp").out.strip()
            unix = self.procs.run(["winepath", "-u", echoed], 60, name="winepath").out.strip().rstrip("/")
            if unix and Path(unix).is_dir():
                self._temp_dir = Path(unix)
        return self._temp_dir

    def windows_path(self, path):
        return self.procs.run(["winepath", "-w", str(path)], 60, name="winepath").out.strip()

    def fonts(self, present):
        """Puts the fonts the program looks for into the prefix, or takes them away."""
        wine_env_call(self.build, "corvelle_install_fonts" if present else "corvelle_remove_fonts", env=self.prefix_env)

    # Where Wine reads the dpi it reports to programs, as Windows' display settings write it.
    LOG_PIXELS_KEYS = (r"HKCU\Control Panel\Desktop",
                       r"HKLM\System\CurrentControlSet\Hardware Profiles\Current\Software\Fonts")

    def set_log_pixels(self, dpi):
        """The display scale of the prefix: `dpi` pixels per logical inch (144 is 150 %), for the
        programs started from now on."""
        for key in self.LOG_PIXELS_KEYS:
            self.procs.run(["wine", "reg", "add", key, "/v", "LogPixels", "/t", "REG_DWORD", "/d", str(dpi), "/f"],
                           60, name="reg")

    def key(self, name):
        """Presses a key on the Wine desktop, which passes it to the active window."""
        subprocess.run(["xdotool", "key", name], env=self.env, stdin=subprocess.DEVNULL,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    def click(self, x, y):
        subprocess.run(["xdotool", "mousemove", str(x), str(y), "click", "1"], env=self.env,
                       stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    def screen_size(self):
        out = subprocess.run(["xdpyinfo"], env=self.env, stdin=subprocess.DEVNULL, capture_output=True,
                             text=True).stdout
        match = re.search(r"dimensions:\s*(\d+)x(\d+) pixels", out)
        return (int(match.group(1)), int(match.group(2))) if match else (0, 0)

    def shot(self, path):
        """A screenshot of the whole X screen, as a Shot (its PPM kept at `path`)."""
        subprocess.run(["import", "-window", "root", "-depth", "8", "ppm:%s" % path], env=self.env, stdin=subprocess.DEVNULL,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        return Shot.read(path)

    BUILD_KEY = r"HKLM\SOFTWARE\Microsoft\Windows NT\CurrentVersion"

    def windows_build(self):
        """The Windows build number the programs read from the prefix's registry."""
        out = self.procs.run(["wine", "reg", "query", self.BUILD_KEY, "/v", "CurrentBuildNumber"], 60,
                             name="reg").out
        match = re.search(r"CurrentBuildNumber\s+REG_SZ\s+(\d+)", out)
        return match.group(1) if match else ""

    def set_windows_build(self, number):
        self.procs.run(["wine", "reg", "add", self.BUILD_KEY, "/v", "CurrentBuildNumber", "/d", str(number), "/f"],
                       60, name="reg")

    def leftovers(self):
        """The processes of this prefix still running Corvelle.exe (the worker is a thread of the
        program, so its process is everything that could be left)."""
        found = []
        for entry in Path("/proc").iterdir():
            if not entry.name.isdigit():
                continue
            try:
                cmd = (entry / "cmdline").read_bytes().replace(b"\0", b" ").decode(errors="replace")
                if "corvelle.exe" not in cmd.lower():
                    continue
                environ = (entry / "environ").read_bytes().split(b"\0")
            except OSError:
                continue
            if ("WINEPREFIX=%s" % self.env["WINEPREFIX"]).encode() in environ:
                found.append("%s: %s" % (entry.name, cmd.strip()))
        return found


# --- JSON lines and figures ------------------------------------------------------------------

def json_lines(text):
    """The JSON objects of the lines of `text` that hold one (other lines are left out)."""
    rows = []
    for line in text.splitlines():
        line = line.strip()
        if line.startswith("{"):
            rows.append(json.loads(line))
    return rows


def last_json(text):
    """The last JSON line of `text` as a dict ({} when there is none)."""
    rows = json_lines(text)
    return rows[-1] if rows else {}


def probe_seconds(text):
    """corvelle-probe's one-second lines (after its device line) in which reports arrived."""
    return [row for row in json_lines(text) if "devices" not in row and "summary" not in row
            and (row.get("currentHz") or 0) > 0]


def median_inside(rows, key):
    """The median of `key` over `rows` without the first and the last (each holds part of a
    second without reports); None when fewer than three remain."""
    inside = rows[1:-1]
    if len(inside) < 3:
        return None
    # Three decimals, as the figures are printed and compared.
    return round(statistics.median(row[key] for row in inside), 3)


def probe_figure(text, key):
    """The median of `key` over the seconds of a stream in corvelle-probe's output."""
    return median_inside(probe_seconds(text), key)


def probe_last_full_second(text, key):
    """`key` in the last full second of the stream (the last line but one with reports), and the
    number of full seconds before it; (None, 0) without two such lines."""
    rows = probe_seconds(text)
    if len(rows) < 2:
        return None, 0
    return rows[-2][key], len(rows) - 2


def background_shares(text):
    """The backgroundShare of every second of corvelle-probe's output that has one."""
    return [row["backgroundShare"] for row in json_lines(text)
            if "devices" not in row and row.get("backgroundShare") is not None]


FIGURES_LINE = re.compile(r"\] figures: (.*)$")


def log_figures(lines):
    """The dashboard's "figures:" log lines as dicts of their KEY=VALUE numbers."""
    rows = []
    for line in lines:
        match = FIGURES_LINE.search(line)
        if match:
            rows.append({k: float(v) for k, v in re.findall(r"(\w+)=([-0-9.]+)", match.group(1))})
    return rows


def log_figure(lines, key):
    """The median of `key` over the "figures:" lines with reports, without the first and the last."""
    return median_inside([row for row in log_figures(lines) if row.get("currentHz", 0) > 0], key)


def within(value, target, percent):
    """|value - target| <= percent % of target (false for a missing value)."""
    return value is not None and abs(value - target) <= target * percent / 100.0


def median(values):
    """The median of `values` (the lower middle one of an even count, as the bash scripts read
    it), None when there is none."""
    ordered = sorted(values)
    return ordered[(len(ordered) + 1) // 2 - 1] if ordered else None


def show(value):
    return "none" if value is None else ("%.3f" % value if isinstance(value, float) else str(value))


# --- the diagnostic log ----------------------------------------------------------------------

STAMPED = re.compile(r"^\[ *([0-9]+\.[0-9]{3})\] (.*)$")


class DiagnosticLog:
    """crvl_debug.log in the Wine user's temporary folder, switched on by crvl_debug_on beside it.
    A case may append its own "# NAME" marker lines, so that the order of the lines tells what
    was drawn in which stretch."""

    def __init__(self, temp_dir):
        self.path = Path(temp_dir) / "crvl_debug.log"
        self.switch = Path(temp_dir) / "crvl_debug_on"

    def on(self):
        self.switch.touch()

    def off(self):
        self.switch.unlink(missing_ok=True)

    def clear(self):
        self.path.unlink(missing_ok=True)

    def lines(self):
        return read_text(self.path).splitlines()

    def mark(self, name):
        with open(self.path, "a", encoding="utf-8") as f:
            f.write("# %s\n" % name)

    def between(self, first, second=None):
        """The lines after the marker `first` up to the marker `second` (or the end)."""
        inside, on = [], False
        for line in self.lines():
            if line == "# " + first:
                on = True
                continue
            if second is not None and line == "# " + second:
                on = False
            if on:
                inside.append(line)
        return inside

    def grep(self, text, lines=None):
        return [line for line in (self.lines() if lines is None else lines) if text in line]


def fps_lines(lines):
    return [line for line in lines if "] fps=" in line]


def current_rates(lines):
    """The "figures:" lines' currentHz values, in order."""
    return [row["currentHz"] for row in log_figures(lines) if "currentHz" in row]


# --- the injector ----------------------------------------------------------------------------

# The injector kept its stream when fewer than HELD_PERCENT % of its reports went out a period or
# more after their deadlines. A busy machine can hold the injector up for milliseconds, and it
# then sends what it owes at once: those reports move by a few periods, which per-second rates,
# medians and counts of long intervals take in their stride up to a few per cent; beyond that
# the stream is another one than asked for. A check that judges single reports (which were late,
# which missed) asks for SINGLE_REPORT_PERCENT. On this 2-core machine under Wine a quiet moment
# leaves 0.1 to 3 % of a 4000 Hz stream a period or more late.
HELD_PERCENT = 5
SINGLE_REPORT_PERCENT = 1
LAG_LINE = re.compile(r"(\d+) reports a period or more behind")
MAX_LAG_LINE = re.compile(r"lag: at most (\d+) us")
# Reports left out are judged whatever the injector's lag, up to this far behind: beyond it the
# injector hands over what it owes in calls of up to 64 reports at its own pace, and a report left
# out inside such a burst leaves no trace in when the others arrive (a PC that far behind reads the
# same). Seen once in eight runs at load 5.7, with helpers building beside the suite: 526 ms.
BURST_LAG_MS = 250


def injector_held(summary, lag, percent=HELD_PERCENT):
    """The held rule: `summary` the injector's JSON line (a dict), `lag` its standard error."""
    match = LAG_LINE.search(lag or "")
    sent = (summary or {}).get("sent")
    if sent is None or match is None:
        return False
    return int(match.group(1)) * 100 < sent * percent


@dataclass
class Injection:
    """One run of corvelle-inject: its JSON line and its lag report."""

    summary: dict = field(default_factory=dict)
    lag: str = ""
    attempts: int = 1
    load: str = ""  # the load averages when it ended

    @classmethod
    def read(cls, out_path, err_path, attempts=1):
        try:
            summary = last_json(read_text(out_path))
        except json.JSONDecodeError:
            summary = {}
        return cls(summary, read_text(err_path).strip(), attempts, load())

    def held(self, percent=HELD_PERCENT):
        return injector_held(self.summary, self.lag, percent)

    def get(self, key):
        return self.summary.get(key)

    def max_lag_ms(self):
        """How far behind its deadlines the injector fell at most (None when it did not say)."""
        match = MAX_LAG_LINE.search(self.lag or "")
        return int(match.group(1)) / 1000 if match else None

    def describe(self):
        return "injector (%d attempts): %s %s; load %s" % (self.attempts, json.dumps(self.summary, separators=(",", ":")),
                                                           self.lag.replace("\n", " "), self.load)


class Injector:
    """corvelle-inject's zero moves: one raw-input report each, whatever window is under the
    pointer, so the stream's rate is known exactly."""

    def __init__(self, procs):
        self.procs, self.work = procs, procs.work
        self.proc = None

    def _args(self, rate, seconds, options):
        return ["wine", Tools.injector, "--rate", rate, "--seconds", seconds, *options]

    def start(self, rate, seconds, *options):
        """The stream in the background (stopping one still running)."""
        self.stop()
        self.proc = self.procs.start(self._args(rate, seconds, options), self.work / "inject.json",
                                     self.work / "inject.err")
        return self.proc

    def finish(self, seconds=30, attempts=1):
        """Waits up to `seconds` for the background stream to end (stopping it after): its Injection."""
        if self.procs.wait(self.proc, seconds) is None:
            self.procs.stop(self.proc)
        self.proc = None
        return Injection.read(self.work / "inject.json", self.work / "inject.err", attempts)

    def stop(self):
        self.procs.stop(self.proc)
        self.proc = None

    def run(self, rate, seconds, *options, limit=None, attempts=1):
        """The stream in the foreground (stopped `limit` s after its start, by default 30 s after
        its length): its Injection."""
        done = self.procs.run(self._args(rate, seconds, options), limit or seconds + 30, name="inject")
        (self.work / "inject.json").write_text(done.out)
        (self.work / "inject.err").write_text(done.err)
        return Injection.read(self.work / "inject.json", self.work / "inject.err", attempts)


# --- screenshots -----------------------------------------------------------------------------

class Shot:
    """A screenshot of the X screen (binary PPM, 8 bits a channel). Regions are (x, y, w, h) in
    the window's client coordinates, from the client origin `origin`; like ImageMagick's crop,
    a region is clipped to the screen."""

    def __init__(self, width, height, pixels, origin=(0, 0)):
        self.width, self.height, self.pixels, self.origin = width, height, pixels, origin

    @classmethod
    def read(cls, path):
        try:
            data = Path(path).read_bytes()
        except FileNotFoundError:
            return cls(0, 0, b"")
        fields, pos = [], 0
        while len(fields) < 4 and pos < len(data):
            while data[pos:pos + 1].isspace():
                pos += 1
            if data[pos:pos + 1] == b"#":
                pos = data.index(b"\n", pos)
                continue
            end = pos
            while end < len(data) and not data[end:end + 1].isspace():
                end += 1
            fields.append(data[pos:end])
            pos = end
        if len(fields) < 4 or fields[0] != b"P6" or fields[3] != b"255":
            return cls(0, 0, b"")
        return cls(int(fields[1]), int(fields[2]), data[pos + 1:])

    def at(self, origin):
        """The same pixels, regions measured from `origin` (the client area's top-left corner)."""
        return Shot(self.width, self.height, self.pixels, origin)

    def _rows(self, region):
        """The region's rows, each a bytes of RGB triples (clipped to the screen)."""
        x, y, w, h = region
        left, top = max(0, self.origin[0] + x), max(0, self.origin[1] + y)
        right, bottom = min(self.width, self.origin[0] + x + w), min(self.height, self.origin[1] + y + h)
        if right <= left or bottom <= top:
            return []
        return [self.pixels[(row * self.width + left) * 3:(row * self.width + right) * 3] for row in range(top, bottom)]

    def count(self, region, colour, tol=24):
        """How many pixels of the region lie within `tol` of `colour` in every channel."""
        r, g, b = colour
        n = 0
        for row in self._rows(region):
            for i in range(0, len(row), 3):
                if abs(row[i] - r) <= tol and abs(row[i + 1] - g) <= tol and abs(row[i + 2] - b) <= tol:
                    n += 1
        return n

    def extent(self, region, low):
        """The width from the first to the last column of the region holding a pixel whose
        brightest channel is at least `low` (0 when there is none)."""
        rows = self._rows(region)
        if not rows:
            return 0
        columns = [c for c in range(len(rows[0]) // 3) if any(max(row[c * 3:c * 3 + 3]) >= low for row in rows)]
        return columns[-1] - columns[0] + 1 if columns else 0

    def curve(self, region, colour):
        """A chart's curve of `colour` (the top-most pixel of each column within 30 of it in every
        channel): a Curve."""
        rows = self._rows(region)
        height = len(rows)
        levels = []  # (column, height of the curve above the plot's bottom, 0 to 1)
        for c in range(len(rows[0]) // 3 if rows else 0):
            for y in range(height):
                px = rows[y][c * 3:c * 3 + 3]
                if all(abs(px[k] - colour[k]) <= 30 for k in range(3)):
                    levels.append((c, (height - 1 - y) / (height - 1)))
                    break
        heights = sorted(level for _, level in levels)
        middle = heights[len(heights) // 2] if heights else 0.0
        risen = next((n for n, (_, level) in enumerate(levels) if level >= middle / 2), len(levels))
        low = sum(1 for _, level in levels[risen:] if level < 0.02)
        return Curve(len(levels), low, heights[-1] if heights else 0.0)


@dataclass
class Curve:
    """columns: the columns holding the curve; low: how many of them lie on the zero line (within
    2 % of the plot's height) once the curve has first risen to half its median height (past the
    ramp at a test's start); highest: its highest point as a share of the plot's height."""

    columns: int
    low: int
    highest: float

    def risen(self):
        """The curve has risen from its zero line (a third of the plot: 400 Hz at a 1000 Hz target)."""
        return 0.3 <= self.highest <= 1

    def __str__(self):
        return "columns=%d low=%d highest=%.3f" % (self.columns, self.low, self.highest)


# --- the dashboard ---------------------------------------------------------------------------

PAD_SIZE = 16


class DashboardError(Exception):
    pass


@dataclass
class WindowInfo:
    """The window probe's find line: zoomed, and window, client area and work area as (l, t, r, b)."""

    line: str
    zoomed: bool = False
    window: tuple = ()
    client: tuple = ()
    workarea: tuple = ()

    @classmethod
    def parse(cls, line):
        def rect(name):
            match = re.search(name + r"=([-0-9]+),([-0-9]+),([-0-9]+),([-0-9]+)", line)
            return tuple(int(v) for v in match.groups()) if match else ()
        return cls(line, "zoomed=1" in line, rect("window"), rect("client"), rect("workarea"))


def parse_layout(text):
    """corvelle-layout's NAME="A B C[ D]" lines: regions (x, y, w, h) and colours (r, g, b)."""
    return {name: tuple(int(v) for v in value.split()) for name, value in re.findall(r'^(\w+)="([^"]*)"$', text, re.M)}


class Dashboard:
    """Corvelle.exe (or its device-loss build) under Wine, its window found, its layout and
    palette from corvelle-layout for the client size in the prefix's fonts (`layout`: regions
    (x, y, w, h) in client pixels such as STATUS or HISTORY_PLOT, colours (r, g, b) such as
    BACKGROUND or GOOD), and a pointer pad in the client area's bottom-right corner.

    The pointer: Wine reads a window's X events on the thread that owns it, and the dashboard's
    main thread is busy rendering; the pointer moves over a small idle window of another process."""

    def __init__(self, desktop, procs, work, program=None, env=None):
        self.desktop, self.procs, self.work = desktop, procs, Path(work)
        self.program = program or Tools.program
        self.env = env or {}
        self.proc = None
        self.pad = None
        self.info = None
        self.layout = {}
        self.frame = None

    def start(self, stderr=None, frame_seconds=10):
        """Starts the program, finds its window, waits for its first frame (`frame_seconds` at
        most) and shows the pad; raises DashboardError saying why not."""
        # Software rendering on one thread and at a lower priority, so that it cannot starve the
        # X server, Wine's input path and the pointer mover of the two cores.
        self.proc = self.procs.start(["nice", "-n", "10", "wine", self.program], None, stderr,
                                     env=dict(self.env, LP_NUM_THREADS="0"))
        self.find_window()
        if not self.wait_for_frame(frame_seconds):
            raise DashboardError("no frame drawn within %d s and 100 screenshots: %s" % (frame_seconds, self.info.line))
        self.procs.stop(self.pad)
        self.start_pad()
        return self

    @property
    def pid(self):
        return self.proc.pid if self.proc is not None else None

    def probe(self, *args, seconds=600):
        """The window probe's answer (its standard output, stripped). Asking for the close button
        sends the window a hit test per pixel of its title bar: on a loaded machine that takes
        minutes, so the limit is only there to end a hang."""
        return self.procs.run(["wine", Tools.window_probe, *args], seconds, name="window-probe").out.strip()

    def find_window(self):
        """Finds the window (30 s at most) and reads the layout for its client size. Regions the
        new layout does not have (a small window shows no cards) keep their last places."""
        line = self.probe("find", "30000")
        if "client=" not in line:
            raise DashboardError("no window within 30 s")
        self.info = WindowInfo.parse(line)
        cx, cy, cr, cb = self.info.client
        fonts = self.desktop.prefix / "drive_c" / "windows" / "Fonts"
        done = self.procs.run([Tools.layout, cr - cx, cb - cy, fonts], 60, name="layout")
        if done.code != 0:
            raise DashboardError("corvelle-layout failed for %dx%d: %s" % (cr - cx, cb - cy, line))
        self.layout.update(parse_layout(done.out))
        return self.info

    def __getitem__(self, name):
        return self.layout[name]

    def shot(self, name):
        """A screenshot, its regions in client coordinates."""
        return self.desktop.shot(self.work / (name + ".ppm")).at(self.info.client[:2])

    def wait_for_frame(self, seconds=10, tries=100):
        """Waits until the dashboard's background covers the client area's top: for `seconds`
        and at least `tries` screenshots 0.1 s apart (each takes a while on a loaded machine);
        the last one taken is kept as `frame`."""
        deadline = time.monotonic() + seconds
        taken = 0
        while True:
            self.frame = self.shot("frame")
            taken += 1
            if self.background_pixels(self.frame) > 1000:
                return True
            if taken >= tries and time.monotonic() >= deadline:
                return False
            time.sleep(0.1)

    def background_pixels(self, shot):
        """The dashboard's background colour at the top of the client area."""
        return shot.count((0, 0, 200, 10), self["BACKGROUND"], 2)

    def start_pad(self, seconds=600):
        cr, cb = self.info.client[2:]
        out = self.work / "pad.out"
        self.pad = self.procs.start(["wine", Tools.window_probe, "pad", cr - PAD_SIZE, cb - PAD_SIZE, PAD_SIZE,
                                     seconds], out)
        if not wait_for_text(out, "ready", 15, self.pad):
            raise DashboardError("the pointer pad did not appear")

    def key(self, name):
        self.desktop.key(name)

    def activate(self):
        """Brings the window to the front, so that keys go to it."""
        self.probe("activate")

    def end(self, seconds):
        """Waits up to `seconds` for the program to end (after a key or a click that quits it):
        its exit code, or None (left running); then takes the pad away."""
        code = self.procs.wait(self.proc, seconds)
        if code is None:
            return None
        self.proc = None
        self.procs.stop(self.pad)
        self.pad = None
        return code

    def quit(self):
        """Escape, then end() within 15 s."""
        self.key("Escape")
        return self.end(15)

    def stop(self):
        self.procs.stop(self.proc)
        self.proc = None
        self.procs.stop(self.pad)
        self.pad = None


def started(dashboard, stderr=None):
    """Starts `dashboard`; when it does not come up, stops it and fails the case with why and the
    program's standard error."""
    problem = None
    try:
        dashboard.start(stderr)
    except DashboardError as error:
        problem = "%s\n%s" % (error, read_text(stderr) if stderr else "")
    if problem is not None:
        dashboard.stop()
        import pytest
        pytest.fail(problem, pytrace=False)
    return dashboard


def front_window(desktop, procs, work, seconds):
    """A window of another program in front for `seconds` (None if it did not come): Wine queues
    no raw input while no window is in the foreground, so a probe measuring in the background
    needs one, as a user has. Low on the screen, clear of the dashboard's notice."""
    out = Path(work) / "front.out"
    proc = procs.start(["wine", Tools.window_probe, "front", seconds], out)
    if not wait_for_text(out, "ready", 15):
        return None
    return proc



def start_dashboard_test(desktop, procs, tmp_path, *tools):
    """The dashboard with a test running and the pointer resting over the pad; fails the case when
    a program it or the case needs (`tools`, beside the dashboard's own) is missing."""
    import pytest
    needed = (Tools.program, Tools.window_probe, Tools.injector, Tools.layout) + tools
    if missing(*needed):
        pytest.fail(missing(*needed), pytrace=False)
    dashboard = Dashboard(desktop, procs, tmp_path)
    try:
        dashboard.start(tmp_path / "stderr.txt")
    except DashboardError as error:
        pytest.fail(str(error), pytrace=False)
    dashboard.key("s")
    cr, cb = dashboard.info.client[2:]
    subprocess.run(["xdotool", "mousemove", str(cr - PAD_SIZE // 2), str(cb - PAD_SIZE // 2)],
                   env=desktop.env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return dashboard

# --- verdicts --------------------------------------------------------------------------------

class Verdict:
    """A case's checks. Those that do not depend on timing are judged first and always
    (untimed_done fails the case on any problem, held stream or not); timing_needs(injection)
    then skips the rest, with the reason, when the injector did not hold its stream.

        v = Verdict()
        v.check(sent == 6000, "sent %d" % sent)
        v.untimed_done()
        v.timing_needs(injection)
        v.check(within(rate, 1000, 1), "rate %s" % rate)
        v.done()
    """

    def __init__(self):
        self.problems = []
        self.context = []

    def check(self, ok, detail):
        if not ok:
            self.problems.append(detail)
        return bool(ok)

    def note(self, *details):
        """Context printed with a failure or a skip (the injector's line, the log's lines)."""
        self.context.extend(str(d) for d in details)

    def done(self):
        import pytest
        if self.problems:
            pytest.fail("\n".join(self.problems + self.context), pytrace=False)

    untimed_done = done

    def lag_needs(self, injection, limit_ms=BURST_LAG_MS):
        """Skips the checks that follow when the injector fell more than `limit_ms` behind (see
        BURST_LAG_MS): for reports left out, not for the held rule's figures."""
        import pytest
        lag = injection.max_lag_ms() if injection is not None else None
        if lag is None or lag > limit_ms:
            pytest.skip("\n".join(["the injector fell %s ms behind (limit %d ms)" % (lag, limit_ms),
                                    injection.describe() if injection is not None else ""] + self.context))

    def timing_needs(self, injection, percent=HELD_PERCENT):
        """Skips the timing checks that follow when `injection` (an Injection, or a list of them,
        every one of which must hold) was not held."""
        import pytest
        runs = injection if isinstance(injection, (list, tuple)) else [injection]
        if not all(run is not None and run.held(percent) for run in runs):
            described = [run.describe() for run in runs if run is not None]
            pytest.skip("\n".join(["the injector did not hold its stream (%d %% rule)" % percent] + described +
                                  [line for line in self.context if line not in described]))


# --- for the scripts that drive the programs (scripts/run, scripts/capacity, scripts/soak) ------

def run_script(main, *args):
    """Runs a script's `main(*args)` and exits with what it returns. Ctrl+C and SIGTERM end it
    with code 130, once its `finally` blocks have stopped what it started."""
    def terminated(signum, frame):
        raise KeyboardInterrupt
    signal.signal(signal.SIGTERM, terminated)
    # Lines as they come, in order with the programs' own output.
    sys.stdout.reconfigure(line_buffering=True)
    try:
        code = main(*args)
    except KeyboardInterrupt:
        code = 130
    sys.stdout.flush()
    sys.exit(code)


def script_work():
    """A temporary folder for a script's files (the programs' output, screenshots)."""
    return Path(tempfile.mkdtemp(prefix="corvelle-"))


def end_script(desktop, procs):
    """A script's clean-up: stops every process it started (by PID, newest first), removes its
    work folder (kept and named when CORVELLE_E2E_KEEP is set), then stops the desktop's
    wineserver and X server."""
    if procs is not None:
        procs.stop_all()
        if os.environ.get("CORVELLE_E2E_KEEP"):
            print("files kept in %s" % procs.work)
        else:
            shutil.rmtree(procs.work, ignore_errors=True)
    if desktop.procs is None and desktop.xvfb is not None:
        # The prefix could not be prepared: only the X server runs.
        desktop.xvfb.terminate()
        desktop.xvfb.wait()
        desktop.xvfb = None
    desktop.stop()


def documents(prefix):
    """The prefix's Documents folder (scripts/wine-env.sh gives it one of its own), where the
    program saves into Corvelle\\; None when the prefix has no user folder."""
    users = Path(prefix) / "drive_c" / "users"
    for user in sorted(users.iterdir()) if users.is_dir() else []:
        if user.name != "Public":
            return user / "Documents"
    return None


def rest_pointer_on_pad(dashboard):
    """Puts the pointer over the pad's centre: injected moves go to the window under the pointer
    as mouse messages, which over the dashboard would keep its main thread from drawing."""
    cr, cb = dashboard.info.client[2:]
    subprocess.run(["xdotool", "mousemove", str(cr - PAD_SIZE // 2), str(cb - PAD_SIZE // 2)],
                   env=dashboard.desktop.env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL)


def stamp(line):
    """A diagnostic log line's time stamp in seconds (None for a line without one)."""
    match = STAMPED.match(line)
    return float(match.group(1)) if match else None
