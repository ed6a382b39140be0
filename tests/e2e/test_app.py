"""Corvelle.exe under Wine: the window, the keys, a live 1000 Hz measurement through the real
raw-input stack (corvelle-inject's exact stream), quitting, the diagnostic log and the
missing-font fallback. Colours are read from screenshots of the X screen, in regions of the
dashboard measured from the window's client origin (corvelle-layout gives the regions and the
palette for the window's client size)."""
import re
import time

import pytest

import corvelle_e2e as e2e
from corvelle_e2e import Tools

DASHBOARD_TOOLS = (Tools.program, Tools.window_probe, Tools.injector, Tools.layout, Tools.version_text)


# What the cases read from a screenshot (regions of the dashboard without a notice shown).

def status_good(d, shot):
    return shot.count(d["STATUS"], d["GOOD"])


def status_warn(d, shot):
    return shot.count(d["STATUS"], d["WARN"])


def number_good(d, shot):
    return shot.count(d["CURRENT_RATE_DIGITS"], d["GOOD"])


def number_width(d, shot):
    """Width of the big number alone: "1000" fills its four-digit slot, "0" is about 45 px wide."""
    return shot.extent(d["CURRENT_RATE_DIGITS"], 110)


def history_curve(d, shot):
    """The rate curve in the history chart's plot, clear of the zero line, where a rate of 0
    draws it with its glow (the bottom 9 rows)."""
    x, y, w, h = d["HISTORY_PLOT"]
    return shot.count((x, y, w, h - 9), d["ACCENT"], 30)


def maximum_width(d, shot):
    """The value of the "最高" card (HeadingFont 30, white); "0" is about 17 px wide."""
    return shot.extent(d["HIGHEST_VALUE"], 200)


def selector_width(d, shot):
    """Text in the device selector's frame, left of its arrow button (as wide as the frame is high)."""
    x, y, w, h = d["DEVICE_SELECTOR"]
    return shot.extent((x, y, w - h, h), 150)


def watch(d, name, seconds, condition):
    """Screenshots `name` until `condition(shot)` holds (`seconds` at most): (held, last shot)."""
    last = {}

    def look():
        last["shot"] = d.shot(name)
        return condition(last["shot"])
    return e2e.poll(seconds, look), last["shot"]


def start_dashboard(desktop, procs, stderr):
    return e2e.started(e2e.Dashboard(desktop, procs, procs.work), stderr)


# --- 1. a measurement session: window, start, 1000 Hz, pause, reset, continue, Escape ---------

class Session:
    pass


@pytest.fixture(scope="class")
def session(desktop, module_procs):
    e2e.require(*DASHBOARD_TOOLS)
    state = Session()
    state.dashboard = start_dashboard(desktop, module_procs, module_procs.work / "stderr.txt")
    state.injector = e2e.Injector(module_procs)
    state.live = None
    yield state
    state.injector.stop()
    state.dashboard.stop()


class TestMeasurementSession:
    """The cases run in this order on one dashboard."""

    def test_window_opens_maximised_on_the_virtual_desktop(self, desktop, session):
        info = session.dashboard.info
        desk_w, desk_h = desktop.screen_size()
        wl, wt, wr, wb = info.window
        al, at, ar, ab = info.workarea
        assert info.zoomed and wl <= al and wt <= at and wr >= ar and wb >= ab and ar == desk_w and ab == desk_h, (
            "%s, desktop %dx%d" % (info.line, desk_w, desk_h))

    def test_s_and_1000hz_motion_turn_the_status_and_the_current_rate_good(self, session):
        d = session.dashboard
        d.key("s")
        session.injector.start(1000, 8)
        # Screenshots cost CPU that the measurement needs: look only once the rate has settled.
        time.sleep(3)
        live, session.live = watch(d, "live", 8, lambda shot: status_good(d, shot) >= 8 and number_good(d, shot) >= 300)
        assert live, "status Good pixels %d, number Good pixels %d" % (status_good(d, session.live),
                                                                       number_good(d, session.live))

    def test_the_device_selector_shows_wines_mouse(self, session):
        """Wine's mouse is "The Wine Project Wine HID mouse [USB]", far wider than the 128 px of
        "未检测到鼠标设备" that an empty selector shows."""
        try:
            assert session.live is not None, "no screenshot of the live test"
            width = selector_width(session.dashboard, session.live)
            assert width > 170, "selector text width %d px" % width
        finally:
            session.injector.stop()

    def test_p_turns_the_status_warn(self, session):
        d = session.dashboard
        # Thousands of queued reports may still be ahead of the key under load: allow time.
        d.key("p")
        paused, session.paused = watch(d, "paused", 10, lambda shot: status_warn(d, shot) >= 8 and status_good(d, shot) == 0)
        assert paused, "Warn %d, Good %d" % (status_warn(d, session.paused), status_good(d, session.paused))

    def test_r_while_paused_returns_the_figures_to_0_and_stays_paused(self, session):
        d = session.dashboard
        before_max, before_curve = maximum_width(d, session.paused), history_curve(d, session.paused)
        d.key("r")
        cleared, reset = watch(d, "reset", 10, lambda shot: maximum_width(d, shot) < 30 and history_curve(d, shot) < 20
                               and number_width(d, shot) < 80)
        assert before_max >= 30 and before_curve >= 100 and cleared and status_warn(d, reset) >= 8, (
            "before: maximum width %d, curve %d; after: maximum width %d, curve %d, number width %d, Warn %d" % (
                before_max, before_curve, maximum_width(d, reset), history_curve(d, reset), number_width(d, reset),
                status_warn(d, reset)))

    def test_s_continues_the_paused_test(self, session):
        """The status is Good again and reports reach the engine again (the curve rises from the
        zero line the reset left)."""
        d = session.dashboard
        d.key("s")
        session.injector.start(1000, 6)
        time.sleep(2)
        try:
            continued, shot = watch(d, "continued", 8, lambda s: status_good(d, s) >= 8 and history_curve(d, s) >= 100)
            assert continued, "status Good %d, curve %d" % (status_good(d, shot), history_curve(d, shot))
        finally:
            session.injector.stop()

    def test_escape_quits_with_exit_code_0_and_leaves_nothing_running(self, desktop, session):
        code = session.dashboard.quit()
        left = desktop.leftovers()
        assert code == 0 and not left, "exit code %s\n%s" % (e2e.show(code), "\n".join(left))


# --- 2. the title bar's close button -------------------------------------------------------------

def test_the_close_button_quits_with_exit_code_0_and_leaves_nothing_running(desktop, procs):
    e2e.require(*DASHBOARD_TOOLS)
    d = start_dashboard(desktop, procs, procs.work / "stderr.txt")
    button = d.probe("closebutton").split()
    code = None
    if len(button) == 2 and all(v.lstrip("-").isdigit() for v in button):
        desktop.click(*button)
        code = d.end(15)
    left = desktop.leftovers()
    if code is None:
        d.quit()
    assert code == 0 and not left, "close button at %s, exit code %s\n%s" % (button, e2e.show(code), "\n".join(left))


# --- 3. the diagnostic log, switched on by the marker in the Wine user's temporary folder --------

def debug_log_problems(lines, first_line):
    """What is wrong with the diagnostic log of one short session: its first line must carry
    `first_line` after a time stamp of at most 5 ms, frame-rate lines at least three and spaced
    as they are written, and a delivery-latency line."""
    parsed = [e2e.STAMPED.match(line) for line in lines]
    problems = []
    if not parsed or parsed[0] is None:
        problems.append("no stamped first line")
    else:
        first = parsed[0]
        if first.group(2) != first_line:
            problems.append("first line is %r" % first.group(2))
        if float(first.group(1)) > 5.0:
            problems.append("first stamp %s ms" % first.group(1))
    # The frame-rate line is checked only at a device-list refresh (every 0.5 s of GUI time), so
    # two lines lie 1.0 to 1.5 s apart plus up to one frame interval.
    fps = [(float(m.group(1)), float(m.group(2)[4:])) for m in parsed
           if m and re.fullmatch(r"fps=[0-9]+\.[0-9]", m.group(2))]
    if len(fps) < 3:
        problems.append("%d fps lines" % len(fps))
    for (a, _), (b, rate) in zip(fps, fps[1:]):
        frame_ms = 1000.0 / max(rate, 1.0)
        if b - a < 995.0 or b - a > 1500.0 + frame_ms + 50.0:
            problems.append("fps lines %.0f ms apart at %.1f frames/s" % (b - a, rate))
    if not any(m and m.group(2).startswith("ts: 交付延迟=") for m in parsed):
        problems.append("no 'ts: 交付延迟=' line")
    return problems


def test_the_marker_file_switches_on_the_diagnostic_log(desktop, procs, diagnostic_log):
    e2e.require(*DASHBOARD_TOOLS)
    # "v<version> (<date>)", as the build made it from the project's version.
    version = e2e.read_text(Tools.version_text).strip()
    dashboard = e2e.Dashboard(desktop, procs, procs.work)
    try:
        dashboard.start(procs.work / "stderr.txt")
        dashboard.key("s")
        injector = e2e.Injector(procs)
        injector.start(1000, 3)
        time.sleep(3.5)
        injector.stop()
        dashboard.quit()
    except e2e.DashboardError as error:
        print("the dashboard did not start: %s" % error)
    diagnostic_log.off()
    lines = diagnostic_log.lines()
    problems = debug_log_problems(lines, "启动: %s 权限=NotRequired dpiScale=1.00" % version) if lines else ["no log"]
    assert not problems, problems + ["log: %s" % diagnostic_log.path] + lines[:5]


# --- 4. no Chinese font in the prefix: the library's own font, and a message on standard error ---

@pytest.fixture
def without_fonts(desktop):
    desktop.fonts(False)
    yield
    desktop.fonts(True)


def test_without_a_chinese_font_the_program_runs_and_says_so_on_standard_error(desktop, procs, without_fonts):
    e2e.require(*DASHBOARD_TOOLS)
    err = procs.work / "fonts.err"
    d = start_dashboard(desktop, procs, err)
    drawn = d.background_pixels(d.frame)
    code = d.quit()
    assert code == 0 and drawn > 1000 and "[dashboard] 未找到 CJK 字体" in e2e.read_text(err), (
        "exit code %s, background pixels %d, stderr: %s" % (e2e.show(code), drawn, e2e.read_text(err)))
