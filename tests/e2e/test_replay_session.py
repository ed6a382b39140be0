"""corvelle-replay's session outputs: the summary line (--summary), the intervals and motion as CSV (--csv)
and the session picture (--svg, rendered to PNG and inspected), and the command-line errors
(exit 2, a usage text on standard error)."""
import json
import re
import shutil
import subprocess
import xml.etree.ElementTree as ElementTree

import pytest

import corvelle_e2e as e2e


def session_trace():
    """A recorded-looking session: 1000 Hz for 6 s from t = 1 s with a fixed spread of up to
    59 µs, every 50th report left out (119 gaps inside the session: the 6000th is the last) and
    every 100th (from the 33rd) handled 700 µs late, a frame every millisecond and a snapshot a
    second."""
    t = 1000000000
    frame = t
    lines = ['# corvelle-probe v1.0.1 (2026-10-09), started 2026-12-13T22:00:00Z, device: Test "Glide" 鼠标 [USB]',
             "clock %d" % t, "reset"]
    for i in range(1, 6001):
        due = t + i * 1000000
        if i % 1000 == 0:
            lines.append("snapshot")
        if i % 50 == 0:
            continue
        s = due + (i * 7919) % 59000
        if i % 100 == 33:
            s = due + 700000
        lines += ["clock %d" % (s + 4000), "report %d" % s]
        if s >= frame:
            lines += ["clock %d" % (s + 9000), "update"]
            frame += 1000000
    lines.append("# background reports: 294 of 5880")
    return "\n".join(lines) + "\n"


# A trace without notes: no share, no device; a reset starts the session anew.
PLAIN_TRACE = ("clock 0\nreport 0\nclock 9000000\nreport 9000000\nreset\nclock 10000000\nreport 10000000\n"
               "clock 11000000\nreport 11000000\n")

SUMMARY_KEYS = ["reports", "seconds", "meanRateHz", "baseIntervalUs", "p1IntervalUs", "p99IntervalUs",
                "longestGapUs", "low1PercentHz", "missedReports", "lateReports", "unresolvedReports", "idleGaps",
                "idleSeconds", "motionLimitedShare", "motionSkippedBeats", "dropouts", "longestDropoutMs",
                "backgroundShare", "backgroundThrottle", "throttledReports", "device"]


def same(value, want):
    """Equal and of the same JSON type (970 is printed "970", never "970.0")."""
    return value == want and type(value) is type(want)


def test_replay_summary_skip_and_late():
    trace = session_trace()
    plain = e2e.replay(trace)
    done = e2e.replay(trace, "--summary")
    problems = []
    if done.code != 0:
        problems.append("exit code %d: %s" % (done.code, done.err))
    if plain.out.count("\n") != 6:
        problems.append("%d snapshot lines, want 6" % plain.out.count("\n"))
    lines = done.out.splitlines(keepends=True)
    if "".join(lines[:-1]) != plain.out:
        problems.append("the snapshot lines differ with --summary")
    summary_line = lines[-1].rstrip("\n") if lines else ""
    try:
        summary = json.loads(summary_line)["summary"]
    except (json.JSONDecodeError, KeyError, TypeError):
        summary = {}
        problems.append("no summary line: " + summary_line)
    if summary:
        if list(summary) != SUMMARY_KEYS:
            problems.append("summary fields: %s" % list(summary))
        for key, want in [("reports", 5880), ("missedReports", 119), ("lateReports", 60), ("backgroundShare", 0.05),
                          ("device", 'Test "Glide" 鼠标 [USB]'), ("low1PercentHz", 970)]:
            if not same(summary.get(key), want):
                problems.append("%s %r, want %r" % (key, summary.get(key), want))
        if not 1000 <= summary["baseIntervalUs"] <= 1059:
            problems.append("baseIntervalUs %s" % summary["baseIntervalUs"])
        if not summary["p99IntervalUs"] >= 1999:
            problems.append("p99IntervalUs %s" % summary["p99IntervalUs"])
    assert not problems, problems + [summary_line]


def test_replay_summary_after_reset():
    # Two reports after the reset: too few to know the beat, so both are unresolved.
    done = e2e.replay(PLAIN_TRACE, "--summary")
    assert (done.out + done.err).rstrip("\n") == (
        '{"summary":{"reports":2,"seconds":0.001,"meanRateHz":1000,"baseIntervalUs":1000,"p1IntervalUs":1000,'
        '"p99IntervalUs":1000,"longestGapUs":1000,"low1PercentHz":0,"missedReports":0,"lateReports":0,'
        '"unresolvedReports":2,"idleGaps":0,"idleSeconds":0,"motionLimitedShare":null,"motionSkippedBeats":null,'
        '"dropouts":null,"longestDropoutMs":null,"backgroundShare":null,"backgroundThrottle":null,'
        '"throttledReports":0,"device":null}}')


def motion_trace():
    """2 s of a fast hand at 1000 Hz (5 and -3 counts a report), 200 ms with no report amid it,
    1 s more of it, then 2 s of a slow hand at 300 Hz (one count a report)."""
    lines = ["clock 0", "reset"]
    t = 0
    for i in range(3000):
        t += 200000000 if i == 2000 else 1000000
        lines += ["clock %d" % t, "report %d 5 -3" % t]
    for i in range(600):
        t += 3333333
        lines += ["clock %d" % t, "report %d %d %d" % (t, (i // 20) % 2, 1 - (i // 20) % 2)]
    return "\n".join(lines) + "\n"


def test_replay_summary_motion():
    """A trace with motion: the gap amid the fast hand is a dropout, the slow hand holds the rate
    down for part of its stretch and leaves beats empty; without motion (the session trace) all four
    are null."""
    done = e2e.replay(motion_trace(), "--summary")
    rows = e2e.json_lines(done.out)
    summary = rows[-1].get("summary", {}) if rows else {}
    slow_share = 2.0 / 5.0  # of the moving time
    assert done.code == 0 and same(summary.get("dropouts"), 1) and summary.get("longestDropoutMs") == 200 and \
        0 < summary.get("motionLimitedShare", 0) <= slow_share, done.out + done.err
    # The slow hand's reports, one count over about 3.3 beats each, leave beats empty: not missed.
    assert summary["motionSkippedBeats"] > 10 * summary["missedReports"], summary
    plain = e2e.json_lines(e2e.replay(session_trace(), "--summary").out)[-1]["summary"]
    assert [plain[k] for k in ("motionLimitedShare", "motionSkippedBeats", "dropouts", "longestDropoutMs")] == \
        [None, None, None, None], plain


THROTTLE = '{"enabled":1,"forced":null,"durationMs":8,"leewayMs":null}'
INPUT_NOTE = ('# input: windows build %s, background throttle %s, link '
              '{"linkSpeed":"high","bInterval":1,"ceilingHz":8000}')


def throttle_trace(note):
    """1000 Hz for 5 s with a fast hand; from 1 s to 3 s in the background, where Windows passes
    one report in eight; `note` (or none) after the header."""
    lines = ['# corvelle-probe v1.0.1 (2026-10-09), started 2026-12-13T22:00:00Z, device: Test [USB]']
    if note:
        lines.append(note)
    lines += ["clock 0", "reset"]
    for beat in range(5000):
        behind = 1000 <= beat < 3000
        if behind and beat % 8:
            continue
        t = 1000000000 + beat * 1000000 + 20000
        lines += ["clock %d" % t, "report %d 12 -7%s" % (t, " 1" if behind else "")]
    lines.append("# background reports: 250 of 3250")
    return "\n".join(lines) + "\n"


@pytest.mark.parametrize("name, note, throttle, throttled", [
    ("windows 11", INPUT_NOTE % (22631, THROTTLE), json.loads(THROTTLE), 250),
    ("windows 11, no value set", INPUT_NOTE % (22631, "null"), None, 250),
    ("windows 10", INPUT_NOTE % (19045, THROTTLE), json.loads(THROTTLE), 0),
    ("throttle switched off", INPUT_NOTE % (22631, THROTTLE.replace('"enabled":1', '"enabled":0')),
     json.loads(THROTTLE.replace('"enabled":1', '"enabled":0')), 0),
    ("an older trace without the note", None, None, 0),
])
def test_replay_summary_throttled(name, note, throttle, throttled):
    """The input note's Windows build and throttling values decide which background reports
    Windows throttled: those stay out of the verdict (the 2 s they span are no missed beats); without
    the note, or where Windows does not throttle, the beats it held back read as missed."""
    done = e2e.replay(throttle_trace(note), "--summary")
    rows = e2e.json_lines(done.out)
    summary = rows[-1].get("summary", {}) if rows else {}
    assert done.code == 0 and list(summary) == SUMMARY_KEYS, done.out[-600:] + done.err
    got = {k: summary[k] for k in ("backgroundThrottle", "throttledReports", "missedReports", "lateReports",
                                   "idleGaps", "reports")}
    assert got["backgroundThrottle"] == throttle and same(got["throttledReports"], throttled) and \
        got["reports"] == 3250 and got["lateReports"] == 0 and got["idleGaps"] == 0, (name, got)
    if throttled:
        assert got["missedReports"] == 0, (name, got)
    else:
        assert got["missedReports"] > 1500, (name, got)


def test_replay_summary_empty_trace():
    done = e2e.replay("", "--summary")
    text = done.out + done.err
    rows = e2e.json_lines(text)
    summary = rows[0].get("summary", {}) if rows else {}
    assert text.count("\n") == 1 and list(summary)[:2] == ["reports", "seconds"] and \
        same(summary["reports"], 0) and same(summary["seconds"], 0), text


def test_replay_csv():
    """A header, one row per report, no snapshot; the interval is empty for a session's first report,
    the motion for a report line without one."""
    done = e2e.replay(PLAIN_TRACE, "--csv")
    assert (done.out + done.err).rstrip("\n") == (
        "index,timeNs,intervalUs,dx,dy\n0,0,,,\n1,9000000,9000,,\n2,10000000,,,\n3,11000000,1000,,")


def test_replay_csv_motion():
    """A report line's motion goes into its row, whether it came in the foreground or the background."""
    trace = ("clock 0\nreport 0 3 -4\nreport 1000000\nreport 2000000 -2147483648 2147483647 1\n"
             "report 3000000 0 0 0\n")
    done = e2e.replay(trace, "--csv")
    assert (done.out + done.err).rstrip("\n") == (
        "index,timeNs,intervalUs,dx,dy\n0,0,,3,-4\n1,1000000,1000,,\n2,2000000,1000,-2147483648,2147483647\n"
        "3,3000000,1000,0,0")


def test_replay_csv_session():
    done = e2e.replay(session_trace(), "--csv")
    text = done.out + done.err
    rows = text.splitlines()
    problems = []
    if text.count("\n") != 5881:
        problems.append("%d lines, want 5881" % text.count("\n"))
    if '"currentHz"' in text:
        problems.append("a snapshot line in the CSV")
    if "32,1033700000,1682.592,," not in rows:
        problems.append("no row for the first late report: %s" % rows[32:34])
    assert not problems, problems


def imagemagick(*args):
    return subprocess.run(["convert", *map(str, args)], capture_output=True, text=True).stdout


def test_replay_svg_renders(tmp_path):
    """The picture: well-formed, self-contained, and rendered it shows the palette's red (missed)
    and amber (late) markers on the dashboard's background."""
    svg, png = tmp_path / "session.svg", tmp_path / "session.png"
    trace = session_trace()
    summary = e2e.replay(trace, "--summary")
    done = e2e.replay(trace, "--summary", "--svg", svg)
    problems = []
    if done.code != 0:
        problems.append("exit code %d: %s" % (done.code, done.err))
    if done.out != summary.out:
        problems.append("standard output differs with --svg")
    picture = e2e.read_text(svg)
    if "href" in picture or "<image" in picture:
        problems.append("the picture refers to something outside itself")
    try:
        ElementTree.parse(svg)
    except (ElementTree.ParseError, FileNotFoundError) as error:
        problems.append("not well-formed XML: %s" % error)
    if shutil.which("rsvg-convert"):
        render = subprocess.run(["rsvg-convert", "-o", str(png), str(svg)], capture_output=True, text=True)
        if render.returncode != 0:
            problems.append("rsvg-convert: " + render.stderr)
    else:
        render = subprocess.run(["convert", str(svg), str(png)], capture_output=True, text=True)
        if render.returncode != 0:
            problems.append("convert: " + render.stderr)
    if png.is_file() and png.stat().st_size > 0:
        size = subprocess.run(["identify", "-format", "%wx%h", str(png)], capture_output=True, text=True).stdout
        if size != "1200x960":
            problems.append("size " + size)
        colours = imagemagick(png, "-format", "%c", "histogram:info:-")
        for rgb in ["(14,15,17", "(255,86,86", "(255,186,56", "(24,26,30"]:
            if rgb not in colours:
                problems.append("no pixel of colour %s) in the picture" % rgb)
        corner = imagemagick(png, "-format", "%[pixel:p{2,2}]", "info:")
        if corner != "srgb(14,15,17)":
            problems.append("background " + corner)
    else:
        problems.append("no PNG rendered")
    assert not problems, problems


def test_replay_svg_unwritable(tmp_path):
    target = tmp_path / "missing-folder" / "x.svg"
    done = e2e.replay(PLAIN_TRACE, "--svg", target)
    assert done.code == 1 and "cannot write %s" % target in done.err and done.err.count("\n") == 1, (
        "exit code %d, stderr: %s" % (done.code, done.err))


# Bad command lines: the reason and the usage on standard error, exit 2, nothing on standard output.
BAD_OPTIONS = [
    ("unknown", ["--bogus"], "unknown option --bogus"),
    ("svg-without-file", ["--svg"], "--svg needs a file name"),
    ("csv-with-summary", ["--csv", "--summary"], "cannot be combined"),
]


@pytest.mark.parametrize("args, reason", [pytest.param(a, r, id=name) for name, a, r in BAD_OPTIONS])
def test_replay_rejects_option(args, reason):
    done = e2e.replay(PLAIN_TRACE, *args)
    problems = []
    if done.code != 2:
        problems.append("exit code %d, want 2" % done.code)
    if done.out:
        problems.append("stdout: " + done.out[:200])
    if reason not in done.err:
        problems.append("no '%s' in: %s" % (reason, done.err))
    if not re.search(r"^usage: corvelle-replay", done.err, re.M):
        problems.append("no usage line")
    assert not problems, problems
