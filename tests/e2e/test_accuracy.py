"""The figures against exact report streams, and the reports that arrive in the background.
corvelle-inject sends relative (0, 0) moves with SendInput at absolute deadlines: under Wine each
one is exactly one raw-input report of Wine's mouse, whatever window is under the pointer, so
the stream's rate is known exactly (no X event, no merging).
  - corvelle-probe at 125 to 4000 Hz: the median current rate within 0.5 % of the injected rate,
    the base rate within 0.5 % up to 1000 Hz; every second's backgroundShare 1 (a console
    program never owns the foreground window)
  - 1000 Hz with every 50th report left out: at least one abnormal interval per left-out report
    in the interval window, the base rate 1000 Hz within 1 %
  - the probe with --foreground: backgroundShare 0
  - Corvelle.exe at 1000 Hz, read back from the figures lines of its diagnostic log: current
    rate, average and base interval within 1 %
  - the dashboard's background notice: with the system's build set to 22631 (Windows 11 23H2)
    it shows while another window is in front; once the dashboard is in front again the panel
    stays (the notice at least 3 s, then the note that the background's figures still count in the
    lowest and average rates) until R, which clears it;
    with 19045 (Windows 10) it never shows"""
import re
import time
from dataclasses import dataclass

import pytest

import corvelle_e2e as e2e
from corvelle_e2e import Tools

ACCURACY_SECONDS = 6
MEASURE_ATTEMPTS = 2
WINDOWS_11 = "22631"
WINDOWS_10 = "19045"


@pytest.fixture(scope="module")
def original_build(desktop):
    """The cases set the Windows build in the prefix's registry; it is put back at the end."""
    build = desktop.windows_build()
    yield build
    if build:
        desktop.set_windows_build(build)


@pytest.fixture(scope="class")
def front(desktop, module_procs):
    """Wine queues raw input only while some window is in the foreground: once the last one has
    gone (a --foreground probe that ended, a dashboard that quit), no program receives a report.
    Another program's window stays in front while the probe measures, as when a user runs it."""
    window = e2e.front_window(desktop, module_procs, module_procs.work, 900)
    if window is None:
        print("no window came to the front: " + e2e.read_text(module_procs.work / "front.out"))
    yield window
    module_procs.stop(window)


# --- the injector's command line ---------------------------------------------------------------

def test_inject_bad_arguments(desktop, procs):
    e2e.require(Tools.injector)
    done = desktop.wine(procs, Tools.injector, "--rate", "9000", "--seconds", "1")
    assert done.code == 2 and re.search(r"^usage: corvelle-inject", done.err, re.M) and not done.out, (
        "exit code %s, stderr: %s" % (done.code, done.err[:300]))


# --- the probe against exact streams -------------------------------------------------------------

@dataclass
class Measurement:
    out: str
    err: str
    problem: str
    injection: e2e.Injection


def probe_stream(procs, name, rate, seconds, options=(), probe_options=(), attempt=1):
    """corvelle-probe (with `probe_options`) measures a stream of `seconds` at `rate`; the probe
    runs four seconds longer, for both programs' start under Wine. Returns once it has ended."""
    out, err = procs.work / (name + ".out"), procs.work / (name + ".err")
    # A retry's probe must not be taken for started by the last attempt's line.
    out.unlink(missing_ok=True)
    probe = procs.start(["wine", Tools.probe, "--seconds", seconds + 4, *probe_options], out, err)
    # It measures from its device list on.
    if not e2e.wait_for_text(out, '"devices"', 30, probe):
        procs.stop(probe)
        return Measurement(e2e.read_text(out), e2e.read_text(err),
                           "the probe printed no device list: " + e2e.read_text(err)[:300], None)
    injection = e2e.Injector(procs).run(rate, seconds, *options, attempts=attempt)
    code = procs.wait(probe, 30)
    if code is None:
        procs.stop(probe)
    problem = "" if code == 0 else "probe exit code %s" % ("timeout" if code is None else code)
    return Measurement(e2e.read_text(out), e2e.read_text(err), problem, injection)


def measure(procs, name, rate, seconds, options=()):
    """probe_stream until the injector holds its stream, at most twice; stops at a probe failure."""
    for attempt in range(1, MEASURE_ATTEMPTS + 1):
        run = probe_stream(procs, name, rate, seconds, options, attempt=attempt)
        if run.problem or run.injection.held():
            return run
        print("%s: the injector did not hold its stream (%s)" % (name, run.injection.describe()))
    return run


# The interval window holds the last 4096 plausible intervals, 49 to a gap.
INTERVAL_WINDOW = 4096
BACKGROUND_WARNING = "warning: Windows 11 (22H2 and later) coalesces"


class TestProbe:
    """The probe measures in the background, with another program's window in front (`front`,
    taken away before the dashboard's cases)."""

    @pytest.mark.timing
    @pytest.mark.parametrize("rate", [125, 500, 1000, 2000, 4000], ids=lambda rate: "%dhz" % rate)
    def test_probe_accuracy(self, desktop, procs, front, rate):
        e2e.require(Tools.probe, Tools.injector, Tools.window_probe)
        run = measure(procs, "probe-accuracy-%dhz" % rate, rate, ACCURACY_SECONDS)
        assert not run.problem, run.problem
        hz = e2e.probe_figure(run.out, "currentHz")
        base = e2e.probe_figure(run.out, "baseRateHz")
        share = e2e.probe_figure(run.out, "backgroundShare")
        sent = run.injection.get("sent")
        print("%d Hz injected: probe median currentHz %s, baseRateHz %s; %s" % (
            rate, e2e.show(hz), e2e.show(base), run.injection.describe()))
        verdict = e2e.Verdict()
        verdict.note(run.injection.describe())
        verdict.check(sent == rate * ACCURACY_SECONDS, "sent %s, want %d" % (sent, rate * ACCURACY_SECONDS))
        # A console program never owns the foreground window: every second with reports is all
        # background, however the stream was paced.
        shares = e2e.background_shares(run.out)
        verdict.check(all(s == 1 for s in shares), "backgroundShare of the seconds: %s (want 1)" % shares)
        verdict.untimed_done()
        verdict.timing_needs(run.injection)
        verdict.check(share == 1.0, "median backgroundShare %s (want 1)" % e2e.show(share))
        verdict.check(e2e.within(hz, rate, 0.5), "median currentHz %s (want %d +- 0.5 %%)" % (e2e.show(hz), rate))
        if rate <= 1000:
            verdict.check(e2e.within(base, rate, 0.5), "baseRateHz %s (want %d +- 0.5 %%)" % (e2e.show(base), rate))
        verdict.done()

    @pytest.mark.timing
    def test_probe_skip_every_50(self, desktop, procs, front):
        """Every 50th report left out: each gap is one interval of two periods, above 1.5 times the
        base interval."""
        e2e.require(Tools.probe, Tools.injector, Tools.window_probe)
        run = measure(procs, "probe-skip-every-50", 1000, 8, ["--skip-every", "50"])
        assert not run.problem, run.problem
        abnormal, before = e2e.probe_last_full_second(run.out, "abnormalCount")
        base = e2e.probe_figure(run.out, "baseRateHz")
        skipped = run.injection.get("skipped")
        expected = INTERVAL_WINDOW // 49
        print("1000 Hz, every 50th left out: abnormalCount %s (>= %d), baseRateHz %s; %s" % (
            e2e.show(abnormal), expected, e2e.show(base), run.injection.describe()))
        verdict = e2e.Verdict()
        verdict.note(run.injection.describe())
        verdict.check(skipped == 160, "skipped %s, want 160" % skipped)
        verdict.untimed_done()
        verdict.timing_needs(run.injection)
        # The window is full only after about 4.2 s of the stream.
        verdict.check(before >= 5 and abnormal is not None and abnormal >= expected,
                      "abnormalCount %s after %d full seconds (want >= %d, 5 s)" % (e2e.show(abnormal), before, expected))
        verdict.check(e2e.within(base, 1000, 1), "baseRateHz %s (want 1000 +- 1 %%)" % e2e.show(base))
        verdict.done()

    def test_probe_background_warning(self, desktop, procs, front, original_build):
        """The probe warns at its start on Windows 11 22H2 and later, unless it measures in front."""
        e2e.require(Tools.probe)

        def warnings(*options):
            err = desktop.wine(procs, Tools.probe, "--seconds", "1", *options).err
            return sum(1 for line in err.splitlines() if line.startswith(BACKGROUND_WARNING))

        desktop.set_windows_build(WINDOWS_11)
        on_11, in_front = warnings(), warnings("--foreground")
        desktop.set_windows_build(WINDOWS_10)
        on_10 = warnings()
        assert (on_11, in_front, on_10) == (1, 0, 0), (
            "warning lines: %d on build 22631, %d with --foreground, %d on build 19045" % (on_11, in_front, on_10))

    def test_probe_foreground(self, desktop, procs, front):
        """Every second with reports: all of them in the foreground."""
        e2e.require(Tools.probe, Tools.injector)
        run = probe_stream(procs, "probe-foreground", 500, 4, probe_options=["--foreground"])
        assert not run.problem, run.problem
        shares = e2e.background_shares(run.out)
        assert len(shares) >= 2 and all(share == 0 for share in shares) and "warning" not in run.err, (
            "backgroundShare of the seconds with reports: %s (want 0 in at least two); stderr: %s" % (shares, run.err))


# --- the dashboard -------------------------------------------------------------------------------

class DashboardSession:
    """The dashboard with its diagnostic log on and the Windows build set; S has started the test."""

    def __init__(self, desktop, procs, build):
        temp = desktop.temp_dir()
        if temp is None:
            pytest.fail("no Temp folder in %s" % desktop.prefix, pytrace=False)
        self.desktop, self.procs = desktop, procs
        self.log = e2e.DiagnosticLog(temp)
        self.front = None
        desktop.set_windows_build(build)
        self.log.clear()
        self.log.on()
        self.dashboard = e2e.Dashboard(desktop, procs, procs.work)
        try:
            e2e.started(self.dashboard, procs.work / "dashboard.err")
        except BaseException:
            self.log.off()
            raise
        # The keys go to the active window: make sure it is the dashboard.
        self.dashboard.activate()
        self.dashboard.key("s")

    def notice_pixels(self, shot):
        """The border of a warning's notice panel (the background notices are warnings) in the
        band below the header, where the panel goes (its outline is over 1000 pixels long)."""
        cx, _, cr, _ = self.dashboard.info.client
        return shot.count((0, 60, cr - cx - 420, 120), self.dashboard["NOTICE_WARN_BORDER"], 10)

    def watch_notice(self, name, seconds, condition):
        """A 1000 Hz stream of `seconds` in the background; screenshots until `condition` holds
        (10 s at most): "shown" or "gone" (the notice in the screenshot), or "logged" (the log
        says the dashboard is in the background; the screenshot comes after that line). Returns
        the notice pixels of the last screenshot (None without one)."""
        injector = e2e.Injector(self.procs)
        injector.start(1000, seconds)
        time.sleep(1.5)
        last = {}

        def look():
            if condition == "logged" and not self.log.grep("background: on, "):
                return False
            if condition == "front" and not self.log.grep("background: off, "):
                return False
            last["pixels"] = self.notice_pixels(self.dashboard.shot(name))
            return {"shown": last["pixels"] >= 400, "gone": last["pixels"] < 50, "logged": True,
                    "front": True}[condition]
        e2e.poll(10, look)
        injector.finish(30)
        return last.get("pixels")

    def show_front(self, seconds):
        self.front = e2e.front_window(self.desktop, self.procs, self.procs.work, seconds)
        return self.front is not None

    def end(self):
        """Quits the dashboard (in front again first) and switches the log off."""
        self.procs.stop(self.front)
        if self.dashboard.proc is not None:
            self.dashboard.activate()
            if self.dashboard.quit() is None:
                self.dashboard.stop()
        self.log.off()

    def background_lines(self):
        return self.log.grep("background")


@pytest.fixture(scope="class")
def windows_11(desktop, module_procs, original_build):
    e2e.require(Tools.program, Tools.window_probe, Tools.injector, Tools.layout)
    session = DashboardSession(desktop, module_procs, WINDOWS_11)
    yield session
    session.end()


class TestDashboardOnWindows11:
    """Build 22631: the figures at 1000 Hz in front; the notice behind another window; gone once
    the dashboard is in front again. The cases run in this order on one dashboard."""

    @pytest.mark.timing
    def test_dashboard_accuracy_1000hz(self, windows_11):
        session, log = windows_11, windows_11.log
        injector = e2e.Injector(session.procs)
        for attempt in range(1, MEASURE_ATTEMPTS + 1):
            mark = len(log.lines())
            # A later attempt starts the figures afresh.
            if attempt > 1:
                session.dashboard.key("r")
            injection = injector.run(1000, 7, attempts=attempt)
            stream_lines = log.lines()[mark:]
            if injection.held():
                break
            print("dashboard: the injector did not hold its stream (%s)" % injection.describe())
        current = e2e.log_figure(stream_lines, "currentHz")
        average = e2e.log_figure(stream_lines, "averageHz")
        interval = e2e.log_figure(stream_lines, "medianIntervalUs")
        print("1000 Hz injected: dashboard current %s Hz, average %s Hz, base interval %s us; %s" % (
            e2e.show(current), e2e.show(average), e2e.show(interval), injection.describe()))
        verdict = e2e.Verdict()
        verdict.note(injection.describe(), *[l for l in stream_lines if "figures" in l or "background" in l][-8:])
        verdict.check(not log.grep("background: on"), "the dashboard was in the background: %s" % log.grep("background"))
        verdict.untimed_done()
        verdict.timing_needs(injection)
        for value, what in [(current, "current Hz"), (average, "average Hz"), (interval, "base interval us")]:
            verdict.check(e2e.within(value, 1000, 1), "%s %s (want 1000 +- 1 %%)" % (what, e2e.show(value)))
        verdict.done()

    def test_dashboard_background_notice_on_windows_11(self, windows_11):
        session = windows_11
        before = session.notice_pixels(session.dashboard.shot("front-before"))
        assert session.show_front(30), "the other window did not come to the front: " + e2e.read_text(
            session.procs.work / "front.out")
        pixels = session.watch_notice("behind", 4, "shown")
        shown = [l for l in session.background_lines() if re.search(r"background: on, .* notice shown", l)]
        assert before < 50 and pixels is not None and pixels >= 400 and shown, "notice pixels: %d in front, %s behind\n%s" % (
            before, pixels, "\n".join(session.background_lines()))

    def test_dashboard_background_notice_stays_in_front_until_r(self, windows_11):
        session = windows_11
        assert session.front is not None, "the other window did not come to the front"
        session.dashboard.activate()
        # In front again: the figures gathered behind still count, so the panel stays and says so.
        kept = session.watch_notice("again", 4, "front")
        assert kept is not None and kept >= 400, "notice pixels %s right after the dashboard came to the front\n%s" % (
            kept, "\n".join(session.background_lines()))
        session.dashboard.key("r")
        pixels = session.watch_notice("after-reset", 8, "gone")
        assert pixels is not None and pixels < 50, "notice pixels %s after R in front\n%s" % (
            pixels, "\n".join(session.background_lines()))


def test_dashboard_no_background_notice_on_windows_10(desktop, procs, original_build):
    """Windows 10 does not coalesce background reports, so there is no notice."""
    e2e.require(Tools.program, Tools.window_probe, Tools.injector, Tools.layout)
    session = DashboardSession(desktop, procs, WINDOWS_10)
    try:
        assert session.show_front(10), "the other window did not come to the front: " + e2e.read_text(
            procs.work / "front.out")
        pixels = session.watch_notice("windows-10", 4, "logged")
        not_shown = [l for l in session.background_lines() if re.search(r"background: on, .* notice not shown", l)]
        assert pixels is not None and pixels < 50 and not_shown, "notice pixels %s\n%s" % (pixels, "\n".join(session.background_lines()))
    finally:
        session.end()
