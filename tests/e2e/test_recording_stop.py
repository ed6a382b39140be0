"""A recording that stops mid-test: the disk that holds the temporary folder fills up.

The prefix's temporary folder becomes a small RAM file system of its own for the case (mounting
one needs root; without it the case skips). A 1000 Hz test runs; 3 s in, a filler file takes every
free byte, so the recording's next write fails as on a full disk; once the warning panel shows,
the filler goes again (the diagnostic log can write again; the recording stays stopped until a
new session). Then Ctrl+S:
- before the fill no warning shows; after it the warning panel does, and the test goes on
  measuring (the figures lines' current rate after the fill);
- the save's notice is a warning, not the information panel of a whole session, and its log line
  names the moment ("the recording stopped at HH:MM:SS: reason");
- the saved JSON's recordingStopped holds the moment (UTC, between the fill and the warning) and
  the reason; the files hold fewer reports than were sent, none after that moment, and the log's
  local time is the same moment.
"""
import calendar
import errno
import json
import re
import shutil
import subprocess
import time
from pathlib import Path

import pytest

import corvelle_e2e as e2e
from corvelle_e2e import Tools

STREAM_SECONDS = 14
FILL_AFTER_SECONDS = 3
TEMP_SIZE = "4m"
SAVE_SECONDS = 60


@pytest.fixture
def small_temp(desktop):
    """The prefix's temporary folder as a 4 MiB tmpfs for the case, its own contents back after."""
    temp = desktop.temp_dir()
    if temp is None:
        pytest.fail("no Temp folder in %s" % desktop.prefix, pytrace=False)
    mounted = subprocess.run(["mount", "-t", "tmpfs", "-o", "size=" + TEMP_SIZE, "tmpfs", str(temp)],
                             capture_output=True, text=True)
    if mounted.returncode != 0:
        pytest.skip("cannot mount a small file system for the temporary folder: %s" % mounted.stderr.strip())
    try:
        yield temp
    finally:
        # Lazily: a Wine process the case left running must not keep the mount.
        subprocess.run(["umount", "-l", str(temp)], capture_output=True)


@pytest.fixture
def save_folder(desktop):
    """Documents\\Corvelle, absent at the start of the case and removed after it."""
    users = desktop.prefix / "drive_c" / "users"
    folder = next((u / "Documents" / "Corvelle" for u in sorted(users.iterdir()) if u.name != "Public"), None)
    if folder is None:
        pytest.fail("no user folder in %s" % users, pytrace=False)

    def clear():
        if folder.is_dir():
            shutil.rmtree(folder)
        else:
            folder.unlink(missing_ok=True)
    clear()
    yield folder
    clear()


def fill(path):
    """Writes `path` until the file system has no byte left."""
    chunk = b"\0" * 65536
    with open(path, "wb", buffering=0) as f:
        try:
            while True:
                f.write(chunk)
        except OSError as error:
            if error.errno != errno.ENOSPC:
                raise


def border_pixels(dashboard, shot, name):
    """Pixels of the outline colour `name` in the band below the header, where the notice goes."""
    width = dashboard.info.client[2] - dashboard.info.client[0]
    return shot.count((20, 66, width - 40, 60), dashboard[name], 12)


def utc_seconds(text):
    """"2026-12-14T05:41:07Z" as Unix seconds (None for anything else)."""
    try:
        return calendar.timegm(time.strptime(text, "%Y-%m-%dT%H:%M:%SZ"))
    except (TypeError, ValueError):
        return None


def test_a_recording_that_stops_mid_test_is_not_saved_as_a_success(desktop, procs, tmp_path, small_temp,
                                                                    save_folder):
    log = e2e.DiagnosticLog(small_temp)
    log.on()
    dashboard = e2e.start_dashboard_test(desktop, procs, tmp_path)
    injector = e2e.Injector(procs)
    injector.start(1000, STREAM_SECONDS)
    e2e.poll(FILL_AFTER_SECONDS, lambda: False)
    before = dashboard.shot("before")
    warned_before = border_pixels(dashboard, before, "NOTICE_WARN_BORDER")

    filler = small_temp / "filler"
    filled_at = time.time()
    fill(filler)
    seen = {}
    warned = e2e.poll(10, lambda: seen.__setitem__("warn", border_pixels(dashboard, dashboard.shot("stopped"),
                                                                         "NOTICE_WARN_BORDER")) or seen["warn"] > 50,
                      0.5)
    warned_at = time.time()
    filler.unlink()
    log.mark("room again")

    injection = injector.finish(30)
    e2e.poll(2, lambda: False)  # a figures line after the stream
    log.mark("save")
    dashboard.key("ctrl+s")
    e2e.poll(SAVE_SECONDS, lambda: log.grep("session saved", log.between("save")) or
             log.grep("session not saved", log.between("save")))
    e2e.poll(1, lambda: False)  # the frame after the log line is on screen
    after = dashboard.shot("saved")
    code = dashboard.quit()

    v = e2e.Verdict()
    saved_lines = log.grep("session", log.between("save"))
    v.note(injection.describe(), *saved_lines)
    v.check(code == 0, "exit code %s" % code)
    v.check(warned_before < 10, "a warning before the disk filled (%d border pixels)" % warned_before)
    v.check(warned, "no warning panel after the disk filled (%s border pixels)" % seen.get("warn"))
    rates = e2e.current_rates(log.between("room again", "save"))
    v.check(rates and max(rates) > 0, "the test did not go on measuring after the stop: %s" % rates)
    warn_after = border_pixels(dashboard, after, "NOTICE_WARN_BORDER")
    info_after = border_pixels(dashboard, after, "NOTICE_INFO_BORDER")
    v.check(warn_after > 50 and info_after < 10,
            "the save's notice is not a warning: %d warning, %d information border pixels" % (warn_after, info_after))
    saved = re.search(r"session saved: .*\(the recording stopped at (\d\d:\d\d:\d\d): (.+)\)$",
                      saved_lines[-1] if saved_lines else "")
    v.check(saved, "the save's log line names no stop: %s" % saved_lines)

    names = sorted(p.name for p in save_folder.iterdir()) if save_folder.is_dir() else []
    jsons = [save_folder / n for n in names if n.endswith(".json")]
    traces = [save_folder / n for n in names if n.endswith(".trace")]
    v.check(len(jsons) == 1 and len(traces) == 1, "saved: %s" % names)
    v.untimed_done()

    document = json.loads(e2e.read_text(jsons[0]))
    stopped = document.get("recordingStopped")
    v.check(isinstance(stopped, dict) and stopped.get("reason"), "recordingStopped %s" % stopped)
    at = utc_seconds(stopped.get("at")) if isinstance(stopped, dict) else None
    # The moment is the first report the files do not hold: after the fill began, before the
    # warning was seen (the UTC text is to the second).
    v.check(at is not None and filled_at - 1 <= at <= warned_at,
            "stopped at %s, the disk filled at %s and the warning was seen at %s" % (
                stopped, time.strftime("%H:%M:%S", time.gmtime(filled_at)),
                time.strftime("%H:%M:%S", time.gmtime(warned_at))))
    if saved and at is not None:
        v.check(saved.group(1) == time.strftime("%H:%M:%S", time.localtime(at)),
                "the notice's local %s is not the JSON's %s" % (saved.group(1), stopped.get("at")))
        v.check(saved.group(2) == stopped.get("reason"), "reasons %r and %r" % (saved.group(2), stopped.get("reason")))

    reports = (document.get("summary") or {}).get("reports") or 0
    sent = injection.get("sent") or 0
    print("recording stop: %s; saved %s of %s reports; warning %s pixels, after the save %d warning, %d information" % (
        stopped, reports, sent, seen.get("warn"), warn_after, info_after))
    v.check(1000 < reports < sent, "saved %s reports of %s sent" % (reports, sent))
    # The trace spans the session up to the stop: from recordedFrom to the moment, to the second.
    times = [int(m.group(1)) for m in re.finditer(r"^report (-?\d+)", e2e.read_text(traces[0]), re.MULTILINE)]
    start = utc_seconds(document.get("recordedFrom"))
    if times and start is not None and at is not None:
        span = (times[-1] - times[0]) / 1e9
        v.check(abs(span - (at - start)) <= 2, "the trace spans %.1f s, the JSON %s to %s" % (
            span, document.get("recordedFrom"), stopped.get("at")))
    v.done()
