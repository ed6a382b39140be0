"""Saving a session from the dashboard, and the headless self-demo.

- A test with every 50th report left out at 1000 Hz, then Ctrl+S: a crashed run's recording in the
  temporary folder is removed at the start and the dashboard's own at its exit; the three files in
  Documents\\Corvelle (no temporary one left), the trace replays to the saved JSON's summary, the
  picture renders, missedReports within 10 % of the reports left out (the saved summary's and
  the live row's, from the log's figures lines), the notice says the session was saved (the
  information panel's outline, not the error's), and recordingStopped is null.
- One-count moves with every 50th report left out: the live row and the saved summary count no
  missed report, the summary counts them as motion-skipped beats.
- A plain file where the folder should be: the save fails with the system's reason in the error
  panel, nothing is written, and the test goes on measuring.
- scripts/run without a display, in a prefix of its own: the dashboard's figures lines read
  995-1005 Hz while the 1000 Hz stream runs, and its screenshot shows the rate in the good grade.

The test prefix has a Documents folder of its own (scripts/wine-env.sh), so nothing is written
outside the build folder.
"""
import json
import os
import re
import shutil
import subprocess
import xml.etree.ElementTree as ElementTree
from pathlib import Path

import pytest

import corvelle_e2e as e2e
from corvelle_e2e import Tools

SKIP_EVERY = 50
STREAM_SECONDS = 6
SAVE_SECONDS = 60  # the save runs on a thread of its own; a 6 s session takes well under a second


def documents(desktop):
    """The prefix's Documents folder (a folder of its own, not Wine's link to the home folder)."""
    users = desktop.prefix / "drive_c" / "users"
    for user in sorted(users.iterdir()):
        if user.name != "Public":
            folder = user / "Documents"
            assert not folder.is_symlink(), "%s links outside the prefix" % folder
            return folder
    pytest.fail("no user folder in %s" % users, pytrace=False)


@pytest.fixture
def save_folder(desktop):
    """Documents\\Corvelle, absent at the start of the case and removed after it."""
    folder = documents(desktop) / "Corvelle"
    if folder.is_dir():
        shutil.rmtree(folder)
    else:
        folder.unlink(missing_ok=True)
    yield folder
    if folder.is_dir():
        shutil.rmtree(folder)
    else:
        folder.unlink(missing_ok=True)


# The lower part of a notice panel with a second line (16 + 16 + 26 px tall below the header at
# 66): its outline's sides and bottom edge. The one-line "正在保存会话…" ends above it.
TWO_LINE_NOTICE_ROWS = (112, 18)


def notice_shown(dashboard, border, rows=(66, 60), seconds=5):
    """The outline of a notice panel of one kind (`border`: NOTICE_BORDER for an error,
    NOTICE_WARN_BORDER for a warning, NOTICE_INFO_BORDER for information) drawn in `rows` (top,
    height) below the header, within `seconds` (the log's line comes with the frame that shows the
    notice, which a busy machine presents later)."""
    width = dashboard.info.client[2] - dashboard.info.client[0]
    top, height = rows
    return e2e.poll(seconds, lambda: dashboard.shot("notice").count((20, top, width - 40, height),
                                                                   dashboard[border], 12) > 50, 0.5)


def saved_files(folder):
    return sorted(p.name for p in folder.iterdir()) if folder.is_dir() else []


@pytest.mark.timing
def test_ctrl_s_saves_a_session_that_replays_to_its_summary(desktop, procs, tmp_path, diagnostic_log, save_folder):
    # A recording a crashed run left behind (no process has that id): removed at the start. The
    # dashboard's own recording goes at its exit.
    temp = desktop.temp_dir()
    stale = temp / "corvelle-session-4000000-0.spill"
    stale.write_bytes(b"\0" * 64)
    dashboard = e2e.start_dashboard_test(desktop, procs, tmp_path, Tools.replay)
    injection = e2e.Injector(procs).run(1000, STREAM_SECONDS, "--skip-every", str(SKIP_EVERY))
    skipped = injection.get("skipped") or 0
    diagnostic_log.mark("stream done")
    e2e.poll(3, lambda: False)  # the last figures line after the stream
    dashboard.key("ctrl+s")
    # The log's line comes with the first frame after the save's thread has finished.
    e2e.poll(SAVE_SECONDS, lambda: diagnostic_log.grep("session saved") or diagnostic_log.grep("session not saved"))
    # A success, not in the error's red; with the folder's line, so not the one of the save running.
    shown = notice_shown(dashboard, "NOTICE_INFO_BORDER", TWO_LINE_NOTICE_ROWS)
    code = dashboard.quit()

    v = e2e.Verdict()
    names = saved_files(save_folder)
    v.note("saved: %s" % names, *diagnostic_log.grep("session"))
    v.check(code == 0, "exit code %s" % code)
    stems = {Path(n).stem for n in names}
    v.check(len(names) == 3 and len(stems) == 1 and {Path(n).suffix for n in names} == {".trace", ".json", ".svg"},
            "expected corvelle-YYYYMMDD-HHMMSS.{trace,json,svg}, found %s" % names)
    stem = next(iter(stems)) if len(stems) == 1 else ""
    v.check(stem.startswith("corvelle-") and len(stem) == len("corvelle-20261214-054107"), "name %s" % stem)
    v.check(diagnostic_log.grep("session saved: "), "no 'session saved' line in the log")
    v.check(shown, "no information notice panel after the save")
    left = sorted(p.name for p in temp.glob("corvelle-session-*.spill"))
    v.check(not left, "recordings left in the temporary folder: %s" % left)
    v.untimed_done()

    trace, saved = save_folder / (stem + ".trace"), save_folder / (stem + ".json")
    replayed = e2e.replay(e2e.read_text(trace), "--summary")
    v.check(replayed.code == 0, "replay failed: %s" % replayed.err)
    summary_line = e2e.json_lines(replayed.out)[-1] if replayed.out.strip() else {}
    document = json.loads(e2e.read_text(saved))
    v.check(summary_line.get("summary") == document.get("summary"),
            "replayed %s\nsaved    %s" % (summary_line.get("summary"), document.get("summary")))
    v.check(document.get("version") == e2e.read_text(Tools.version_text).strip(), "version %s" % document.get("version"))
    v.check(isinstance(document.get("windowsBuild"), int), "windowsBuild %s" % document.get("windowsBuild"))
    v.check(document.get("device"), "device %s" % document.get("device"))
    v.check(document.get("droppedReports") == 0, "droppedReports %s" % document.get("droppedReports"))
    v.check("recordingStopped" in document and document["recordingStopped"] is None,
            "recordingStopped %s" % document.get("recordingStopped", "missing"))
    svg = save_folder / (stem + ".svg")
    try:
        ElementTree.parse(svg)
        parsed = True
    except ElementTree.ParseError as error:
        parsed = False
        v.note("svg: %s" % error)
    png = tmp_path / "session.png"
    rendered = subprocess.run(["convert", str(svg), "png:%s" % png], capture_output=True, text=True)
    v.check(parsed and rendered.returncode == 0 and png.stat().st_size > 1000 if png.exists() else False,
            "the picture does not render: %s" % rendered.stderr.strip())
    v.untimed_done()

    # No "held" rule here: a report the injector sent late is late, never missed, so the verdict is
    # judged whatever the injector's lag, short of a lag at which no stream says what was left out.
    v.lag_needs(injection)
    missed = document["summary"].get("missedReports")
    live = [row.get("missedReports") for row in e2e.log_figures(diagnostic_log.between("stream done"))]
    live_missed = live[-1] if live else None
    v.note(injection.describe(), "saved missedReports %s, live %s, skipped %s" % (missed, live_missed, skipped))
    v.check(e2e.within(missed, skipped, 10), "saved missedReports %s for %s left out" % (missed, skipped))
    v.check(e2e.within(live_missed, skipped, 10), "live missedReports %s for %s left out" % (live_missed, skipped))
    v.done()


@pytest.mark.timing
def test_a_slow_hands_empty_beats_are_not_missed(desktop, procs, tmp_path, diagnostic_log, save_folder):
    """One-count moves at 1000 Hz with every 50th report left out: a hand that slow gives the mouse
    nothing to send on some beats, so the live row counts none of them missed and the saved
    summary counts them as motionSkippedBeats; the saved trace carries the moves and replays to it.
    The moves go right: the pointer rests at the screen's edge over the pad, one report a move."""
    dashboard = e2e.start_dashboard_test(desktop, procs, tmp_path, Tools.replay)
    injection = e2e.Injector(procs).run(1000, STREAM_SECONDS, "--skip-every", str(SKIP_EVERY), "--move", "1")
    skipped = injection.get("skipped") or 0
    diagnostic_log.mark("stream done")
    e2e.poll(3, lambda: False)  # the last figures line after the stream
    dashboard.key("ctrl+s")
    e2e.poll(SAVE_SECONDS, lambda: diagnostic_log.grep("session saved") or diagnostic_log.grep("session not saved"))
    code = dashboard.quit()

    v = e2e.Verdict()
    names = saved_files(save_folder)
    traces = [save_folder / n for n in names if n.endswith(".trace")]
    jsons = [save_folder / n for n in names if n.endswith(".json")]
    v.check(code == 0, "exit code %s" % code)
    v.check(len(traces) == 1 and len(jsons) == 1, "saved: %s" % names)
    v.untimed_done()
    trace = e2e.read_text(traces[0])
    v.check(re.search(r"^report -?\d+ 1 0$", trace, re.MULTILINE), "no 'report T 1 0' line in the saved trace")
    document = json.loads(e2e.read_text(jsons[0]))
    replayed = e2e.replay(trace, "--summary")
    summary_line = e2e.json_lines(replayed.out)[-1] if replayed.out.strip() else {}
    v.check(summary_line.get("summary") == document.get("summary"),
            "replayed %s\nsaved    %s" % (summary_line.get("summary"), document.get("summary")))
    v.untimed_done()

    v.lag_needs(injection)
    summary = document.get("summary", {})
    live = [row.get("missedReports") for row in e2e.log_figures(diagnostic_log.between("stream done"))]
    live_missed = live[-1] if live else None
    print("slow hand: skipped %s; saved missed %s, motion-skipped %s, late %s; live missed %s; %s" % (
        skipped, summary.get("missedReports"), summary.get("motionSkippedBeats"), summary.get("lateReports"),
        live_missed, injection.describe()))
    v.note(injection.describe(), "saved summary %s, live missed %s" % (summary, live_missed))
    v.check(e2e.within(summary.get("motionSkippedBeats"), skipped, 10),
            "saved motionSkippedBeats %s for %s left out" % (summary.get("motionSkippedBeats"), skipped))
    v.check(summary.get("missedReports") is not None and summary["missedReports"] <= skipped // 10,
            "saved missedReports %s for %s left out amid one-count moves" % (summary.get("missedReports"), skipped))
    v.check(live_missed is not None and live_missed <= skipped // 10,
            "live missedReports %s for %s left out amid one-count moves" % (live_missed, skipped))
    v.done()


def test_a_save_while_the_stream_runs_counts_no_missed_report(desktop, procs, tmp_path, diagnostic_log, save_folder):
    """A perfect 1000 Hz stream saved halfway: the reports the PC was still handing over when the
    save cut the session are unresolved, never missed."""
    dashboard = e2e.start_dashboard_test(desktop, procs, tmp_path, Tools.replay)
    injector = e2e.Injector(procs)
    injector.start(1000, STREAM_SECONDS)
    e2e.poll(STREAM_SECONDS / 2, lambda: False)
    dashboard.key("ctrl+s")
    e2e.poll(SAVE_SECONDS, lambda: diagnostic_log.grep("session saved") or diagnostic_log.grep("session not saved"))
    injection = injector.finish()
    code = dashboard.quit()

    v = e2e.Verdict()
    names = saved_files(save_folder)
    jsons = [save_folder / n for n in names if n.endswith(".json")]
    v.check(code == 0, "exit code %s" % code)
    v.check(len(jsons) == 1, "saved: %s" % names)
    summary = json.loads(e2e.read_text(jsons[0])).get("summary", {}) if jsons else {}
    reports, missed = summary.get("reports") or 0, summary.get("missedReports")
    print("saved halfway: reports %s, missed %s, late %s, unresolved %s; %s" % (
        reports, missed, summary.get("lateReports"), summary.get("unresolvedReports"), injection.describe()))
    v.note(injection.describe(), "saved summary %s" % summary)
    v.check(reports > 1000, "saved reports %s" % reports)
    v.check(missed is not None and missed < 0.005 * reports,
            "missedReports %s of %s reports, none left out (want under 0.5 %%)" % (missed, reports))
    v.done()


def test_a_file_where_the_folder_should_be_fails_and_the_test_goes_on(desktop, procs, tmp_path, diagnostic_log,
                                                                       save_folder):
    save_folder.parent.mkdir(parents=True, exist_ok=True)
    save_folder.write_text("not a folder")
    dashboard = e2e.start_dashboard_test(desktop, procs, tmp_path, Tools.replay)
    injector = e2e.Injector(procs)
    injector.start(1000, 8)
    e2e.poll(3, lambda: False)
    diagnostic_log.mark("save")
    dashboard.key("ctrl+s")
    failed = e2e.poll(SAVE_SECONDS, lambda: diagnostic_log.grep("session not saved"))
    shown = notice_shown(dashboard, "NOTICE_BORDER")
    diagnostic_log.mark("after")
    e2e.poll(3, lambda: False)
    injector.finish()
    code = dashboard.quit()

    v = e2e.Verdict()
    lines = diagnostic_log.grep("session")
    v.note(*lines)
    v.check(failed, "no 'session not saved' line")
    reason = lines[-1].split("session not saved: ", 1)[-1] if lines else ""
    v.check("Corvelle" in reason and len(reason) > len(str(save_folder.name)) + 3,
            "the reason names neither the folder nor the system's text: %r" % reason)
    v.check(save_folder.is_file() and save_folder.read_text() == "not a folder", "the file was changed")
    v.check(not [p for p in save_folder.parent.iterdir() if p.name.startswith("corvelle-")],
            "files written beside it: %s" % list(save_folder.parent.iterdir()))
    v.check(shown, "no error notice panel after the failed save")
    rates = e2e.current_rates(diagnostic_log.between("after"))
    v.check(rates and max(rates) > 0, "no report measured after the failed save: %s" % rates)
    v.check(code == 0, "exit code %s" % code)
    v.done()


@pytest.mark.timing
def test_the_self_demo_measures_its_exact_stream(tmp_path):
    """scripts/run without a display, in a Wine prefix and X server of its own."""
    if e2e.missing(Tools.program, Tools.window_probe, Tools.injector, Tools.layout):
        pytest.fail(e2e.missing(Tools.program, Tools.window_probe, Tools.injector, Tools.layout), pytrace=False)
    env = {k: v for k, v in os.environ.items() if k != "DISPLAY"}
    # The suite's own build folders, so the script finds the programs built and builds nothing.
    env.update(CORVELLE_WINEPREFIX=str(tmp_path / "prefix"), CORVELLE_RUN_OUT=str(tmp_path),
               CORVELLE_RUN_WIN_BUILD=str(e2e.WIN_BUILD), CORVELLE_RUN_HOST_BUILD=str(e2e.HOST_BUILD))
    procs = e2e.Processes(env, tmp_path)
    try:
        done = procs.run([str(e2e.ROOT / "scripts" / "run")], 600, name="run")
    finally:
        procs.stop_all()
    v = e2e.Verdict()
    v.note(done.out[-3000:], done.err[-2000:])
    v.check(done.code == 0, "scripts/run exited with %s" % done.code)
    shot_png = tmp_path / "corvelle-demo.png"
    v.check(shot_png.is_file(), "no screenshot")
    v.check((tmp_path / "corvelle-demo.svg").is_file(), "no saved session picture")
    v.untimed_done()

    printed = dict(re.findall(r"^(injector|injector lag): (.*)$", done.out, re.M))
    try:
        summary = json.loads(printed.get("injector", ""))
    except json.JSONDecodeError:
        summary = {}
    v.timing_needs(e2e.Injection(summary, printed.get("injector lag", "")))
    # While the stream runs: the lines with reports, without the first and the last (the
    # stream's start and end fall inside them).
    rates = [row["currentHz"] for row in e2e.log_figures(done.out.splitlines()) if row.get("currentHz", 0) > 0][1:-1]
    v.check(len(rates) >= 3 and all(995 <= r <= 1005 for r in rates), "figures lines' current rates %s" % rates)
    # The screenshot: the big number in the good grade's colour, where the layout puts it.
    match = re.search(r"client area at (\d+),(\d+), (\d+) x (\d+)", done.out)
    v.check(match, "no client area printed")
    if match:
        cx, cy, cw, ch = (int(g) for g in match.groups())
        layout = e2e.parse_layout(procs.run([Tools.layout, cw, ch, tmp_path / "prefix" / "drive_c" / "windows" / "Fonts"],
                                            60, name="layout").out)
        ppm = tmp_path / "demo.ppm"
        subprocess.run(["convert", str(shot_png), "ppm:%s" % ppm], check=False)
        shot = e2e.Shot.read(ppm).at((cx, cy))
        good = shot.count(layout["CURRENT_RATE_DIGITS"], layout["GOOD"], 30)
        v.check(good > 200, "the big number is not in the good grade: %d pixels" % good)
    v.done()
