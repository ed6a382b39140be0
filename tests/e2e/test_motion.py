"""The dashboard's notices of the reports' motion, with corvelle-inject --move: under Wine each
report carries exactly the move it was sent with.

- A slow hand: one-count moves at 1000 Hz, then one-count moves at 300 Hz: the log says
  "motion: limited" against 1000 Hz or more (the rate the first stream held; the automatic
  target, which has followed the rate down, is not what the reading is held against) and the
  notice panel shows; after the stream the log says "not limited" and the panel leaves within
  the 2 s hold and a busy machine's frames. The moves go right, so the pointer rests at the
  screen's edge over the pad: a pointer that moves over the dashboard comes back from X as
  further reports. Moves Wine is behind on are merged: only the slow stream's lines are judged,
  and its reference by its floor.
- A dropout: 5-count moves at 1000 Hz, a 300 ms pause, more of them: the log says
  "dropout: N ms" with N at least the pause (once; a loaded machine's injector that falls
  behind by over 50 ms leaves shorter ones), and the panel shows.
"""
import re
import subprocess
import time

import pytest

import corvelle_e2e as e2e
from corvelle_e2e import Tools

PAUSE_S = 0.3


def notice_pixels(dashboard, name):
    """The outline of a warning's notice panel in the band below the header."""
    width = dashboard.info.client[2] - dashboard.info.client[0]
    return dashboard.shot(name).count((20, 66, width - 40, 60), dashboard["NOTICE_WARN_BORDER"], 12)


def test_slow_hand_and_dropout_notices(desktop, procs, tmp_path, diagnostic_log):
    dashboard = e2e.start_dashboard_test(desktop, procs, tmp_path)
    injector = e2e.Injector(procs)
    problems = []
    seen = {}

    # --- a slow hand ---
    fast = injector.run(1000, 3, "--move", "1")
    diagnostic_log.mark("slow")
    injector.start(300, 6, "--move", "1")
    slow_lines = lambda: diagnostic_log.between("slow")
    limited = e2e.poll(5, lambda: diagnostic_log.grep("motion: limited", slow_lines()))
    shown = e2e.poll(3, lambda: seen.__setitem__("limited", notice_pixels(dashboard, "limited")) or
                     seen["limited"] > 50, 0.5)
    slow = injector.finish(30)
    lines = diagnostic_log.grep("motion: limited", slow_lines())
    against = [int(m.group(1)) for line in lines for m in [re.search(r"motion: limited at \d+ Hz against (\d+) Hz", line)]
               if m]
    if not limited or not against or min(against) < 1000:
        problems.append("no limited line against 1000 Hz or more in the slow stream: %s" % lines)
    if not shown:
        problems.append("no notice panel while limited (%s border pixels)" % seen.get("limited"))
    # The reading ends 250 ms after the last report, which may be before the injector has exited.
    if not e2e.poll(5, lambda: "not limited" in (diagnostic_log.grep("motion: ", slow_lines()) or [""])[-1]):
        problems.append("still limited after the stream")
    gone = e2e.poll(6, lambda: seen.__setitem__("gone", notice_pixels(dashboard, "gone")) or seen["gone"] < 10, 0.5)
    if not gone:
        problems.append("the notice stayed (%s border pixels)" % seen.get("gone"))

    # --- a dropout ---
    injector.run(1000, 1.5, "--move", "5")
    time.sleep(PAUSE_S)
    injector.start(1000, 3, "--move", "5")
    dropped = e2e.poll(3, lambda: diagnostic_log.grep("dropout: "))
    dropout_shown = e2e.poll(3, lambda: seen.__setitem__("dropout", notice_pixels(dashboard, "dropout")) or
                             seen["dropout"] > 50, 0.5)
    injector.finish(30)
    drops = [float(m.group(1)) for line in diagnostic_log.grep("dropout: ")
             for m in [re.search(r"dropout: ([\d.]+) ms", line)] if m]
    # The pause, and the process's start after it; a stream held up under load (the injector's lag)
    # leaves shorter ones too.
    paused = [d for d in drops if PAUSE_S * 1000 <= d <= 5000]
    if not dropped or len(paused) != 1 or len(drops) - len(paused) != len([d for d in drops if d < PAUSE_S * 1000]):
        problems.append("dropouts logged: %s (want one of %.0f ms to 5 s)" % (drops, PAUSE_S * 1000))
    if not dropout_shown:
        problems.append("no notice panel after the dropout (%s border pixels)" % seen.get("dropout"))

    print("notice border pixels %s; %s; %s; %s" % (seen, fast.describe(), slow.describe(),
                                                  diagnostic_log.grep("motion") + diagnostic_log.grep("dropout")))
    if dashboard.quit() is None:
        dashboard.stop()
    assert not problems, problems + diagnostic_log.grep("motion") + diagnostic_log.grep("dropout") + \
        diagnostic_log.grep("figures: ", slow_lines())[:8]
