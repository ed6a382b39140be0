"""The window states a user reaches every day, with a test running on a 1000 Hz stream of
injected reports (corvelle-inject): minimised, resized small and back, covered by another
window, Alt / F10 / Alt+Enter; and a lost graphics device, through the test build
corvelle-device-loss.exe (the same program, whose Direct3D calls report a loss when a command
file asks for it). Frames and figures are read from the diagnostic log (one "fps=" line and one
"figures:" line per second while frames are drawn); the cases append their own "#" marker lines
to the same file, so the order of the lines tells what was drawn in which stretch. Pixels are
read from screenshots where the log cannot tell."""
import re
import time

import pytest

import corvelle_e2e as e2e
from corvelle_e2e import Tools

ATTEMPTS = 3
# 1000 Hz within 1 %.
RATE_LOW, RATE_HIGH = 990, 1010


@pytest.fixture(scope="module")
def log(desktop):
    """The diagnostic log, switched on for the whole module; each program starts it afresh."""
    temp = desktop.temp_dir()
    if temp is None:
        pytest.fail("no temporary folder in %s" % desktop.prefix, pytrace=False)
    log = e2e.DiagnosticLog(temp)
    log.on()
    yield log
    log.off()


class Run:
    """A program with a test running on a 1000 Hz stream."""

    def __init__(self, desktop, procs, log, program, seconds, env=None):
        self.desktop, self.procs, self.log = desktop, procs, log
        self.injector = e2e.Injector(procs)
        log.clear()
        self.dashboard = e2e.started(e2e.Dashboard(desktop, procs, procs.work, program, env), procs.work / "stderr.txt")
        self.injector.start(1000, seconds)
        # The test starts once the stream flows, so that the history begins with it.
        time.sleep(2)
        self.key("s")

    def key(self, name):
        self.desktop.key(name)

    def probe(self, *args):
        return self.dashboard.probe(*args)

    def held(self, attempts):
        """Waits for the stream to end: its Injection (a stretch it did not hold says nothing
        about the rate measured)."""
        return self.injector.finish(30, attempts)

    def shot(self, name):
        return self.dashboard.shot(name)

    def status_good(self, shot):
        return shot.count(self.dashboard["STATUS"], self.dashboard["GOOD"])

    def status_warn(self, shot):
        return shot.count(self.dashboard["STATUS"], self.dashboard["WARN"])

    def curve_pixels(self, shot):
        return shot.count(self.dashboard["HISTORY_PLOT"], self.dashboard["ACCENT"], 30)

    def curve(self, shot):
        return shot.curve(self.dashboard["HISTORY_PLOT"], self.dashboard["ACCENT"])

    def watch(self, name, seconds, condition):
        """Screenshots until `condition(shot)` holds, `seconds` at most: whether it did."""
        return e2e.poll(seconds, lambda: condition(self.shot(name)))

    def stop(self):
        self.injector.stop()
        self.dashboard.stop()


def rate_between(log, first, second):
    """The median currentHz of the figures lines between two markers, without the first line."""
    return e2e.median(e2e.current_rates(log.between(first, second))[1:])


def last_average(lines):
    rows = [row for row in e2e.log_figures(lines) if "averageHz" in row]
    return rows[-1]["averageHz"] if rows else None


def average_after(log, marker):
    """The averageHz of the last figures line after `marker`, waiting up to 30 s for one: a
    starved program draws (and logs) less than once a second."""
    e2e.poll(30, lambda: last_average(log.between(marker)) is not None)
    return last_average(log.between(marker))


# --- 1 to 4: Corvelle.exe --------------------------------------------------------------------

@pytest.fixture(scope="class")
def corvelle(desktop, module_procs, log):
    e2e.require(Tools.program, Tools.window_probe, Tools.injector, Tools.layout)
    run = Run(desktop, module_procs, log, Tools.program, 4)
    module_procs.wait(run.injector.proc, 30)
    yield run
    run.stop()


class TestCorvelle:
    """The cases run in this order on one Corvelle.exe."""

    @pytest.mark.timing
    def test_minimised_5s_nothing_drawn_reports_still_stamped(self, corvelle):
        """Minimised for 5 s: nothing drawn, reports still stamped (no gap at zero, 1000 Hz after
        restoring)."""
        run, log = corvelle, corvelle.log
        for attempt in range(1, ATTEMPTS + 1):
            # On a fresh 20 s stream, the test reset at its start: 6 s drawn, 5 s minimised,
            # 4.5 s after restoring.
            run.injector.start(1000, 20)
            time.sleep(1.5)
            run.key("r")  # the history begins with this stream
            time.sleep(6)
            run.probe("minimize")
            time.sleep(0.5)  # a frame already started may still end
            log.mark("minimised")
            ticks_before = e2e.cpu_ticks(run.dashboard.pid)
            time.sleep(5)
            ticks_minimised = e2e.cpu_ticks(run.dashboard.pid) - ticks_before
            log.mark("restoring")
            run.probe("restore")
            time.sleep(4.5)
            log.mark("restored")
            restored = run.shot("restored")
            drawn_minimised = len(e2e.fps_lines(log.between("minimised", "restoring")))
            rate_after = rate_between(log, "restoring", "restored")
            curve = run.curve(restored)
            injection = run.held(attempt)
            if injection.held():
                break
            print("minimised stretch %d: the injector did not hold its stream (%s)" % (attempt, injection.describe()))
        # The later cases run on a stream of their own.
        run.injector.start(1000, 90)
        # The 5 s minimised would show as a stretch at zero; the plot holds 600 samples of 50 ms,
        # so one second of it is a thirtieth of its width. A dip shorter than that (seen once
        # right after restoring, about 0.35 s, while the stream held) is not that gap.
        gap_limit = run.dashboard["HISTORY_PLOT"][2] // 30
        verdict = e2e.Verdict()
        verdict.note("median currentHz after restoring: %s" % e2e.show(rate_after), "history curve: %s" % curve,
                     injection.describe())
        verdict.check(drawn_minimised == 0, "fps lines while minimised: %d (processor ticks while minimised: %d)" % (
            drawn_minimised, ticks_minimised))
        verdict.untimed_done()
        verdict.timing_needs(injection)
        verdict.check(rate_after is not None and RATE_LOW <= rate_after <= RATE_HIGH,
                      "median currentHz after restoring %s (want 990 to 1010)" % e2e.show(rate_after))
        verdict.check(curve.columns > 100 and curve.low < gap_limit,
                      "history curve %s (want more than 100 columns, fewer than %d low)" % (curve, gap_limit))
        verdict.done()

    def test_resized_to_700x500_and_back_the_header_stays_the_cards_go_and_return(self, corvelle):
        run, log, d = corvelle, corvelle.log, corvelle.dashboard
        run.probe("resize", "700", "500")
        time.sleep(3)
        log.mark("small")
        small_info = find(d)  # the client area moved: the regions follow it (no cards: the chart's stays)
        small = run.shot("small")
        small_curve, small_good = run.curve_pixels(small), run.status_good(small)
        run.probe("maximize")
        time.sleep(3)
        log.mark("maximised")
        corvelle.back_info = back_info = find(d)
        back = run.shot("back")
        back_curve = run.curve(back)
        back_good = run.status_good(back)
        drawn_small = len(e2e.fps_lines(log.between("small", "maximised")))
        alive = d.proc is not None and d.proc.poll() is None
        assert ("window=0,0,700,500" in small_info and small_curve == 0 and small_good >= 8 and
                back_info.startswith("zoomed=1") and back_curve.risen() and back_good >= 8 and drawn_small >= 1
                and alive), (
            "small: %s, curve pixels %d, status Good %d; back: %s, curve %s, status Good %d, fps lines %d%s" % (
                small_info, small_curve, small_good, back_info, back_curve, back_good, drawn_small,
                "" if alive else ", the program ended"))

    def test_covered_by_another_window_and_uncovered_drawing_resumes(self, corvelle):
        run, log = corvelle, corvelle.log
        out = run.procs.work / "cover.out"
        cover = run.procs.start(["wine", Tools.window_probe, "cover", "3"], out)
        e2e.wait_for_text(out, "ready", 15)
        covered = run.shot("covered").count((0, 0, 200, 10), (255, 0, 255), 2)
        run.procs.wait(cover, 15)
        log.mark("uncovered")
        time.sleep(3)
        log.mark("later")
        uncovered = run.shot("uncovered")
        drawn_after = len(e2e.fps_lines(log.between("uncovered", "later")))
        good, curve = run.status_good(uncovered), run.curve(uncovered)
        assert covered > 1000 and drawn_after >= 1 and good >= 8 and curve.risen(), (
            "cover pixels %d, fps lines after %d, status Good %d, curve %s" % (covered, drawn_after, good, curve))

    def test_alt_f10_and_alt_enter_keep_the_window_p_r_s_and_escape_work(self, corvelle):
        """Alt, F10 and Alt+Enter: the window keeps its state and drawing; P, R, S and Escape
        work, exit code 0."""
        run, log = corvelle, corvelle.log
        run.probe("activate")
        for key, pause in [("alt", 0.5), ("F10", 0.5), ("alt+Return", 2)]:
            run.key(key)
            time.sleep(pause)
        log.mark("keys")
        keys_info = run.probe("find", "5000")
        run.key("p")
        paused = run.watch("paused", 10, lambda s: run.status_warn(s) >= 8 and run.status_good(s) == 0)
        run.key("r")
        # A reset history is a flat line of zeros, paused.
        cleared = run.watch("cleared", 10, lambda s: round(run.curve(s).highest, 3) < 0.05)
        run.key("s")
        running = run.watch("running", 10, lambda s: run.status_good(s) >= 8 and run.curve(s).risen())
        # The window still draws: its frame-rate line comes once a second. P, R and S can all be
        # seen within a second or two, so wait for the second line rather than count too early.
        e2e.poll(5, lambda: len(e2e.fps_lines(log.between("keys"))) >= 2)
        drawn_after_keys = len(e2e.fps_lines(log.between("keys")))
        run.injector.stop()
        run.key("Escape")
        code = run.dashboard.end(15)
        back_info = getattr(run, "back_info", None)
        assert keys_info == back_info and drawn_after_keys >= 2 and paused and cleared and running and code == 0, (
            "before: %s\nafter:  %s\nfps lines after the keys %d; P %s, R %s, S %s (seen); exit code %s" % (
                back_info, keys_info, drawn_after_keys, paused, cleared, running, e2e.show(code)))


def find(dashboard):
    """The window probe's find line after a change of size (what it says when it fails)."""
    try:
        return dashboard.find_window().line
    except e2e.DashboardError as error:
        return str(error)


# --- 5 and 6: a lost graphics device (the test build) ----------------------------------------

@pytest.fixture
def faults(desktop, procs):
    """The command file corvelle-device-loss.exe reads (its Windows path in the environment)."""
    path = procs.work / "faults.txt"
    env = {"CORVELLE_GRAPHICS_FAULTS": desktop.windows_path(path)}

    def write(*commands):
        path.write_text("".join(c + "\n" for c in commands))
    return env, write


def recovered_count(log):
    return len(log.grep("graphics device recovered"))


@pytest.mark.timing
def test_a_lost_graphics_device_is_created_again_and_the_test_goes_on(desktop, procs, log, faults):
    """Lost once, then while creating fails three times: the engine and its figures stay (also
    after failed attempts), and the test goes on."""
    e2e.require(Tools.device_loss, Tools.window_probe, Tools.injector, Tools.layout)
    env, fault = faults
    run = Run(desktop, procs, log, Tools.device_loss, 60, env)
    time.sleep(5)
    run.key("p")
    time.sleep(2)
    log.mark("before")
    time.sleep(1.5)
    average_before = average_after(log, "before")
    fault("lose 1")
    e2e.poll(30, lambda: recovered_count(log) >= 1)
    fault("fail-create 3", "lose 1")
    e2e.poll(30, lambda: recovered_count(log) >= 2)
    time.sleep(1.5)
    log.mark("recovered")
    time.sleep(1.5)
    average_recovered = average_after(log, "recovered")
    run.injector.stop()
    # Measuring again, on a stream of its own that the injector holds.
    for attempt in range(1, ATTEMPTS + 1):
        run.injector.start(1000, 6)
        time.sleep(1)
        run.key("s")
        log.mark("continued %d" % attempt)
        injection = run.held(attempt)
        log.mark("stream ended %d" % attempt)
        if injection.held():
            break
        print("continuing %d: the injector did not hold its stream (%s)" % (attempt, injection.describe()))
    rate_continued = rate_between(log, "continued %d" % attempt, "stream ended %d" % attempt)
    losses = len(log.grep("graphics device lost: Present returned 0x887A0005"))
    recoveries = log.grep("graphics device recovered")
    run.key("Escape")
    code = run.dashboard.end(15)
    verdict = e2e.Verdict()
    verdict.note("currentHz after continuing %s" % e2e.show(rate_continued), injection.describe())
    # The loss and recovery lines and the paused figures do not depend on the stream's timing.
    verdict.check(losses == 2 and len(recoveries) == 2 and "recovered: 4 attempts" in (recoveries + ["", ""])[1],
                  "loss lines %d, recovery lines %d: %s" % (losses, len(recoveries),
                                                            "|".join(log.grep("graphics device"))))
    verdict.check(average_before is not None and average_before == average_recovered and 1 <= average_before <= 100000,
                  "averageHz paused before %s, after %s" % (e2e.show(average_before), e2e.show(average_recovered)))
    verdict.check(code == 0, "exit code %s" % e2e.show(code))
    verdict.untimed_done()
    verdict.timing_needs(injection)
    verdict.check(rate_continued is not None and RATE_LOW <= rate_continued <= RATE_HIGH,
                  "currentHz after continuing %s (want 990 to 1010)" % e2e.show(rate_continued))
    verdict.done()


# 100 clock ticks a second: spinning would cost about 1000 over the 10 s.
SPIN_TICKS = 300


def test_a_device_that_cannot_be_created_again_retried_every_500ms_without_spinning_then_the_message_box(
        desktop, procs, log, faults):
    """A device that cannot be created again: retried every 500 ms without spinning, then the
    message box and exit code 1 after 10 s, as a failed start-up ends."""
    e2e.require(Tools.device_loss, Tools.window_probe, Tools.injector, Tools.layout)
    env, fault = faults
    run = Run(desktop, procs, log, Tools.device_loss, 30, env)
    # No stream meanwhile: the processor time measured is then the waiting loop's alone (the
    # worker takes a good part of a core for 1000 reports a second under Wine).
    run.injector.stop()
    time.sleep(3)
    fault("fail-create -1", "lose 1")
    ticks_before = e2e.cpu_ticks(run.dashboard.pid)
    started = time.monotonic()
    box = run.probe("dialog", "30000")
    waited = time.monotonic() - started
    ticks = e2e.cpu_ticks(run.dashboard.pid) - ticks_before
    code = run.dashboard.end(15)
    counts = [re.search(r"graphics device not recovered: (\d+) attempts", line) for line in log.lines()]
    counts = [int(m.group(1)) for m in counts if m]
    attempts = counts[-1] if counts else None
    # At most one attempt per 500 ms (20 in 10 s; a starved process makes fewer).
    assert (box == "text=D3D11 设备创建失败。" and code == 1 and 9 <= waited <= 20 and attempts is not None
            and 5 <= attempts <= 21 and ticks < SPIN_TICKS), (
        "box '%s' after %.1f s, exit code %s, attempts %s, processor ticks %d\n%s" % (
            box, waited, e2e.show(code), e2e.show(attempts), ticks, "|".join(log.grep("graphics device")[-3:])))
