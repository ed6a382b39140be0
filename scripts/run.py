"""The Wine half of scripts/run, which builds the programs and then runs this (the build folders
in CORVELLE_WIN_BUILD and CORVELLE_HOST_BUILD, the repository in CORVELLE_ROOT).

With a display (DISPLAY set): Corvelle.exe there, in the build folder's prefix, until it ends;
the exit code is the program's.

Without one, the self-demo in a headless X server: the program starts a test (S), an exact
1000 Hz stream of reports (corvelle-inject) runs for 8 s, a screenshot is written while it runs,
the session is saved with Ctrl+S (its picture copied beside the screenshot), the figures the
dashboard logged are printed, then Escape ends the program; the exit code is the program's.
The screenshot and the picture go to CORVELLE_RUN_OUT (default build/).
"""
import os
import shutil
import subprocess
import sys
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "tests" / "e2e"))
import corvelle_e2e as e2e  # noqa: E402
from corvelle_e2e import Tools  # noqa: E402

DEMO_SECONDS = 8
SHOT_AFTER = 6.5  # seconds into the stream: the rate has settled, the stream still runs
SAVE_SECONDS = 30
QUIT_SECONDS = 15


def fail(message):
    print("run: %s" % message, file=sys.stderr)
    return 1


def on_display(display):
    desktop = e2e.WineDesktop(display=display)
    try:
        desktop.start()
    except RuntimeError as error:
        return fail("cannot prepare the Wine prefix: %s" % error)
    try:
        print("== Corvelle.exe on %s (Escape quits)" % display, flush=True)
        code = subprocess.call(["wine", str(Tools.program)], env=desktop.env)
        print("Corvelle.exe exited with code %d" % code)
        return code
    finally:
        desktop.stop()


def self_demo():
    out = Path(os.environ.get("CORVELLE_RUN_OUT") or e2e.ROOT / "build")
    shot_png, svg = out / "corvelle-demo.png", out / "corvelle-demo.svg"
    # Its own X server, the prefix's wineserver started on it (one left running for this prefix
    # would keep its desktop on another display).
    desktop = e2e.WineDesktop()
    procs = log = None
    try:
        try:
            desktop.start()
        except RuntimeError as error:
            return fail(str(error))
        procs = e2e.Processes(desktop.env, e2e.script_work())
        # What the program writes to its standard error, shown at the end.
        dashboard_err = procs.work / "dashboard.err"
        print("== self-demo on the headless display %s" % desktop.display, flush=True)

        # The diagnostic log, for the figures the dashboard shows (one "figures:" line a second).
        temp = desktop.temp_dir()
        if temp is None:
            return fail("no temporary folder in %s" % desktop.prefix)
        log = e2e.DiagnosticLog(temp)
        log.clear()
        log.on()
        documents = e2e.documents(desktop.prefix)
        if documents is None:
            return fail("no user folder in %s" % desktop.prefix)
        saved = documents / "Corvelle"
        shutil.rmtree(saved, ignore_errors=True)

        dashboard = e2e.Dashboard(desktop, procs, procs.work)
        try:
            dashboard.start(dashboard_err)
        except e2e.DashboardError as error:
            return fail("Corvelle's window did not appear: %s" % error)
        time.sleep(1)

        dashboard.key("s")
        e2e.rest_pointer_on_pad(dashboard)
        # Where the stream starts in the log, by line: a marker appended from here can be
        # overwritten by the dashboard's own next line (Wine's append is not atomic against
        # another process).
        stream_from = len(log.lines())
        injector = e2e.Injector(procs)
        injector.start(1000, DEMO_SECONDS)
        time.sleep(SHOT_AFTER)
        if subprocess.run(["import", "-window", "root", "png:%s" % shot_png], env=desktop.env,
                          stdin=subprocess.DEVNULL).returncode != 0:
            return fail("the screenshot failed")
        injector.finish(30)
        print("injector: %s" % e2e.read_text(procs.work / "inject.json").replace("\n", ""))
        lag = e2e.read_text(procs.work / "inject.err").replace("\n", " ")
        print("injector lag: %s" % (lag[len("lag: "):] if lag.startswith("lag: ") else lag))
        cx, cy, cr, cb = dashboard.info.client
        print("screenshot: %s (client area at %d,%d, %d x %d)" % (shot_png, cx, cy, cr - cx, cb - cy))

        # The figures the dashboard logged, one line a second, from the stream's start to its end.
        for line in log.grep("] figures: ", log.lines()[stream_from:]):
            print(line)

        dashboard.key("ctrl+s")
        pictures = lambda: sorted(saved.glob("corvelle-*.svg"))  # noqa: E731
        if e2e.poll(SAVE_SECONDS, pictures):
            shutil.copyfile(pictures()[0], svg)
            print("saved session: %s" % "".join(p.name + " " for p in sorted(saved.iterdir())))
            print("its picture: %s" % svg)
        else:
            last = (log.grep("session") or [""])[-1]
            print("the session was not saved within %d s: %s" % (SAVE_SECONDS, last), file=sys.stderr)

        code = dashboard.quit()
        if code is None:
            print("Corvelle.exe did not exit within %d s of Escape" % QUIT_SECONDS, file=sys.stderr)
            return 1
        print("Corvelle.exe exited with code %d" % code)
        return code
    finally:
        if log is not None:
            log.off()
        if procs is not None:
            sys.stderr.write(e2e.read_text(procs.work / "dashboard.err"))
        e2e.end_script(desktop, procs)


def main():
    display = os.environ.get("DISPLAY")
    return on_display(display) if display else self_demo()


if __name__ == "__main__":
    e2e.run_script(main)
