"""The dashboard at 150 % and 200 % display scaling under Wine. LogPixels holds for a whole prefix,
so each scale has a prefix and a desktop of its own in the build folder: 144 dpi on a 1920 x 1080
desktop (a gaming laptop), 192 dpi on 2560 x 1440 (a monitor).

At each, the program starts at the prefix's scale, measures an injected 1000 Hz stream, and its
selectors show the whole device label and target; then it takes a change of scale through its
test hook (as when its window is dragged onto a monitor of the other scale: Windows sends
WM_DPICHANGED with a rectangle that a message from another process cannot carry), gets the new
window size and a "dpi:" log line, and goes on measuring.
"""
import os
import time

import pytest

import corvelle_e2e as e2e

WINE_MOUSE = "The Wine Project Wine HID mouse [USB]"

# (LogPixels, desktop, the dpi of the change, the restored window size the change starts from)
SCALES = [
    pytest.param((144, "1920x1080", 192, (1200, 800)), id="150%-1920x1080"),
    pytest.param((192, "2560x1440", 144, (1600, 1000)), id="200%-2560x1440"),
]


@pytest.fixture(scope="module", params=SCALES)
def scaled(request):
    """A Wine desktop of its own size and dpi, with its own prefix and X server."""
    dpi, size, other_dpi, restored = request.param
    wine = e2e.WineDesktop(xvfb_display=os.environ.get("CORVELLE_SCALE_XVFB_DISPLAY") or None, size=size,
                           log_pixels=dpi)
    try:
        wine.start()
    except RuntimeError as error:
        wine.stop()
        pytest.fail(str(error), pytrace=False)
    yield wine, dpi, other_dpi, restored
    wine.stop()


def scaled_layout(dashboard, procs, scale):
    """corvelle-layout for the window's client size at `scale`, with Wine's mouse in the selector."""
    cx, cy, cr, cb = dashboard.info.client
    fonts = dashboard.desktop.prefix / "drive_c" / "windows" / "Fonts"
    done = procs.run([e2e.Tools.layout, "--scale", "%.2f" % scale, "--device", WINE_MOUSE, cr - cx, cb - cy, fonts],
                     60, name="layout")
    assert done.code == 0, done.err
    dashboard.layout.update(e2e.parse_layout(done.out))


def preview_shown(shot, dashboard, name, scale):
    """How much of a selector's preview the screen shows: the width of its bright text left of
    the arrow button, against the width of the whole text (NAME_TEXT) and whether corvelle-layout
    had to cut it. The text is the style's (230, 234, 240) on the dark frame."""
    x, y, w, h = dashboard[name + "_SELECTOR"]
    drawn = shot.extent((x, y, w - h, h), 150)
    whole = dashboard[name + "_TEXT"][2]
    cut = dashboard[name + "_TEXT_CUT"][0]
    # The ink starts and ends a few pixels inside the text's advance; a text cut under the arrow
    # loses tens of pixels.
    return drawn, whole, cut == 0 and whole - 6 * scale <= drawn <= whole + 1


def rates_after(log, marker):
    return e2e.current_rates(log.between(marker))


@pytest.mark.timing
def test_dashboard_at_display_scale(scaled, tmp_path):
    desktop, dpi, other_dpi, restored = scaled
    scale, other_scale = dpi / 96.0, other_dpi / 96.0
    e2e.require(e2e.Tools.program, e2e.Tools.window_probe, e2e.Tools.injector, e2e.Tools.layout)
    procs = e2e.Processes(desktop.env, tmp_path)
    temp = desktop.temp_dir()
    if temp is None:
        pytest.fail("no Temp folder in %s" % desktop.prefix, pytrace=False)
    log = e2e.DiagnosticLog(temp)
    log.clear()
    log.on()
    v = e2e.Verdict()
    dashboard = e2e.Dashboard(desktop, procs, tmp_path)
    injector = e2e.Injector(procs)
    try:
        # Software rendering of a large client at a high scale: the first frame can take a while.
        dashboard.start(frame_seconds=90)
        scaled_layout(dashboard, procs, scale)

        start_line = log.grep("启动:")
        v.check(start_line and start_line[0].endswith("dpiScale=%.2f" % scale),
                "start-up line %s, wanted dpiScale=%.2f" % (start_line, scale))

        # The device list is read twice a second: wait for Wine's mouse in the selector.
        shown = lambda: preview_shown(dashboard.shot("device"), dashboard, "DEVICE", scale)[2]
        listed = e2e.poll(30, shown, 0.5)
        drawn, whole, _ = preview_shown(dashboard.shot("device"), dashboard, "DEVICE", scale)
        v.check(listed, "device label: %d px drawn of %d px, cut=%s" % (drawn, whole, dashboard["DEVICE_TEXT_CUT"]))

        dashboard.activate()
        log.mark("measure")
        dashboard.key("s")
        injector.start(1000, 10)
        time.sleep(4)
        live = dashboard.shot("live")
        drawn, whole, whole_target = preview_shown(live, dashboard, "TARGET", scale)
        v.check(whole_target, "target selector: %d px drawn of %d px" % (drawn, whole))
        injection = injector.finish(30)
        v.note(injection.describe())
        measured = rates_after(log, "measure")

        # The change of scale, from a restored window of a known size.
        dashboard.probe("resize", *restored)
        time.sleep(1)
        before = dashboard.find_window()
        log.mark("change")
        dashboard.probe("dpi", other_dpi)
        # The suggested rectangle keeps the window's size in the new scale's pixels. Measured from
        # the window as it is: Wine scales the probe's own resize by the desktop's dpi.
        left, top, right, bottom = before.window
        wanted = (round((right - left) * other_dpi / dpi), round((bottom - top) * other_dpi / dpi))

        def resized():
            left, top, right, bottom = dashboard.find_window().window
            return (right - left, bottom - top) == wanted

        v.check(e2e.poll(30, resized, 0.5), "window %s after the change, wanted %dx%d (before: %s)" % (
            dashboard.info.window, wanted[0], wanted[1], before.line))
        v.check(e2e.poll(30, lambda: log.grep("dpi: %.2f" % other_scale, log.between("change")), 0.5),
                "no 'dpi: %.2f' line after the change: %s" % (other_scale, log.between("change")[:5]))
        scaled_layout(dashboard, procs, other_scale)
        v.check(dashboard.wait_for_frame(60), "no frame drawn at the new size")

        log.mark("after")
        dashboard.activate()
        injector.start(1000, 10)
        time.sleep(4)
        dashboard.shot("after")
        after = injector.finish(30)
        v.note(after.describe())
        v.check(dashboard.quit() == 0, "no clean exit on Escape")
        v.untimed_done()

        # The figures: a 1000 Hz stream measured at the first scale and still after the change.
        v.timing_needs([injection, after])
        went_on = rates_after(log, "after")
        v.check(any(e2e.within(r, 1000, 10) for r in measured), "current rates before the change: %s" % measured)
        v.check(any(e2e.within(r, 1000, 10) for r in went_on), "current rates after the change: %s" % went_on)
        v.done()
    finally:
        injector.stop()
        dashboard.stop()
        procs.stop_all()
        log.off()
