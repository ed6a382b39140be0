"""corvelle-replay (host build): traces through the real binary, the JSON line it prints, and
the errors for malformed lines (exit 2, line number and text on stderr, nothing more on stdout)."""
import json

import pytest

import corvelle_e2e as e2e


def replay(trace):
    """(exit code, stdout, stderr) of corvelle-replay for `trace`."""
    done = e2e.replay(trace)
    return done.code, done.out, done.err


def one_snapshot(trace):
    """Replays `trace`, which must print exactly one valid JSON line and nothing on stderr."""
    code, out, err = replay(trace)
    problems = []
    if code != 0:
        problems.append("exit code %d: %s" % (code, err))
    if out.count("\n") != 1:
        problems.append("expected one line, got %d" % out.count("\n"))
    if err:
        problems.append("stderr: " + err)
    try:
        rows = e2e.json_lines(out)
    except json.JSONDecodeError:
        rows = []
        problems.append("not valid JSON: " + out[:300])
    assert not problems, problems
    return out.rstrip("\n"), rows[0]


def frames_every(ms_count, frame_every_ms):
    lines = []
    for ms in range(1, ms_count + 1):
        lines += ["clock %d" % (ms * 1000000), "report %d" % (ms * 1000000)]
        if ms % frame_every_ms == 0:
            lines.append("update")
    return lines


def steady_1000hz():
    return "\n".join(["# steady 1000 Hz", ""] + frames_every(1000, 10) + ["snapshot"]) + "\n"


def sixteen_over_450ms():
    lines = []
    for i in range(16):
        lines += ["clock %d" % (i * 30000000), "report %d" % (i * 30000000)]
    return "\n".join(lines + ["update", "snapshot"]) + "\n"


def silence():
    return "\n".join(frames_every(1000, 10) + ["clock 1251000000", "update", "snapshot"]) + "\n"


def million_reports():
    """8000 Hz for 125 s with 60 frames a second."""
    lines, t, next_frame = [], 0, 0
    for _ in range(1000000):
        t += 125000
        lines.append("clock %d\nreport %d" % (t, t))
        if t >= next_frame:
            lines.append("update")
            next_frame = t + 16666667
    return "\n".join(lines + ["snapshot"]) + "\n"


FULL_HISTOGRAM = [0] * 10 + [999] + [0] * 14

# (case, trace, the snapshot's expected values). Ints and floats are told apart: 1000 is
# printed "1000", never "1000.0".
SNAPSHOTS = [
    # 1000 Hz for 1 s with a frame every 10 ms: 1000 Hz everywhere, bin 10 of width 100 µs.
    ("steady-1000hz", steady_1000hz, {
        "currentHz": 1000, "maxHz": 1000, "minHz": 1000, "averageHz": 1000, "statsValid": True,
        "binWidthUs": 100, "medianIntervalUs": 1000, "baseRateHz": 1000, "jitterUs": 0, "quality": 1,
        "abnormalCount": 0, "histogram": FULL_HISTOGRAM}),
    # 16 reports 30 ms apart: 15 intervals over 0.45 s in float, 33.3333359 Hz. The one update
    # comes at 450 ms, past the 400 ms warm-up counted from construction at clock 0, so its
    # rate is also the first running figure: highest, lowest and average.
    ("sixteen-over-450ms", sixteen_over_450ms, {
        "currentHz": 33.3333359, "statsValid": True, "maxHz": 33.3333359, "minHz": 33.3333359,
        "averageHz": 33.3333359}),
    # Silence: 251 ms after the last report the rate drops to 0, the rest stays.
    ("silence", silence, {"currentHz": 0, "maxHz": 1000, "medianIntervalUs": 1000, "statsValid": True}),
    # Reset, with CRLF line ends, tabs and surrounding spaces.
    ("reset-and-whitespace",
     lambda: "clock 5000000\r\n\treport 5000000 \r\n  update\r\nreset\r\n\r\n   \n  # indented comment\nsnapshot\r\n",
     {"currentHz": 0, "history": [], "statsValid": False}),
    # Extreme but valid numbers.
    ("int64-limits",
     lambda: "clock -9223372036854775808\nreport 9223372036854775807\nclock 9223372036854775807\n"
             "report -9223372036854775808\nupdate\nsnapshot\n",
     {"currentHz": 0}),
    # A million reports (8000 Hz for 125 s) with 60 frames a second; a snapshot at the end.
    ("million-reports", million_reports, {"currentHz": 8000, "baseRateHz": 8000, "binWidthUs": 20}),
]


@pytest.mark.parametrize("trace, expected", [pytest.param(t, e, id=name) for name, t, e in SNAPSHOTS])
def test_replay_snapshot(trace, expected):
    line, snapshot = one_snapshot(trace())
    wrong = {k: snapshot.get(k, "missing") for k, v in expected.items()
             if snapshot.get(k) != v or type(snapshot.get(k)) is not type(v)}
    assert not wrong, "want %s, got %s in %s" % ({k: expected[k] for k in wrong}, wrong, line[:600])


def test_replay_motion_leaves_snapshots_alone():
    """Report lines with motion and the background flag give the same snapshots as without them:
    the engine takes only the time points."""
    plain = steady_1000hz()
    moved, i = [], 0
    for line in plain.split("\n"):
        if line.startswith("report "):
            i += 1
            line += [" %d %d" % (i % 7 - 3, -i), " 5 0 1", " 0 0 0", "\t-1\t1 "][i % 4]
        moved.append(line)
    with_motion = "\n".join(moved)
    assert with_motion.count(" 5 0 1") == 250 and with_motion != plain
    assert replay(with_motion) == replay(plain)


def test_replay_empty_snapshot():
    """An empty engine: every key, in order, all zero."""
    line, _ = one_snapshot("snapshot\n")
    assert line == ('{"currentHz":0,"maxHz":0,"minHz":0,"averageHz":0,"statsValid":false,"history":[],'
                    '"histogram":[],"binWidthUs":0,"medianIntervalUs":0,"baseRateHz":0,"jitterUs":0,"quality":0,'
                    '"abnormalCount":0,"abnormalRatio":0}')


def test_replay_empty_trace():
    """An empty trace prints nothing and succeeds."""
    assert replay("") == (0, "", "")


# Each: the trace, the line number, the offending line. The trace prints one snapshot before
# the bad line and would print another after it.
MALFORMED = [
    ("unknown-command", "jump 5"),
    ("wrong-case", "Update"),
    ("missing-number", "report"),
    ("missing-number-after-space", "clock  "),
    ("plus-sign", "report +5"),
    ("not-a-number", "report abc"),
    ("trailing-junk", "report 12x"),
    ("two-numbers", "report 1 2"),
    ("motion-lone-minus", "report 1 - 2"),
    ("motion-not-a-number", "report 1 2 y"),
    ("motion-overflow", "report 1 2147483648 0"),
    ("motion-underflow", "report 1 0 -2147483649"),
    ("background-not-a-flag", "report 1 2 3 2"),
    ("throttled-not-a-flag", "report 1 2 3 1 2"),
    ("after-the-throttled-mark", "report 1 2 3 1 1 1"),
    ("hex", "clock 0x10"),
    ("decimal", "clock 1.5"),
    ("exponent", "clock 1e9"),
    ("overflow", "clock 9223372036854775808"),
    ("underflow", "report -9223372036854775809"),
    ("huge", "report 99999999999999999999999"),
    ("lone-minus", "report -"),
    ("argument-to-update", "update now"),
    ("argument-to-snapshot", "snapshot 1"),
    ("glued", "report5"),
]


@pytest.mark.parametrize("bad", [pytest.param(bad, id=name) for name, bad in MALFORMED])
def test_replay_rejects(bad):
    code, out, err = replay("clock 1000\nsnapshot\n# comment\n\n%s\nsnapshot\n" % bad)
    problems = []
    if code != 2:
        problems.append("exit code %d, want 2" % code)
    if out.count("\n") != 1:
        problems.append("stdout has %d lines, want 1 (the snapshot before the error)" % out.count("\n"))
    if err.count("\n") != 1:
        problems.append("stderr has %d lines, want 1" % err.count("\n"))
    if "line 5" not in err:
        problems.append("no line number in: " + err)
    if bad not in err:
        problems.append("line text missing in: " + err)
    assert not problems, problems
