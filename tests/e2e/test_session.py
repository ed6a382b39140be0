"""Recorded sessions under Wine: corvelle-inject sends exact report streams (relative (0, 0)
moves with SendInput) while corvelle-probe measures them with --trace and --summary.
  - every 50th report left out at 1000 Hz for 6 s: missedReports within 10 % of the skipped
    count, while this machine's own late handling of reports comes out as late, not missed;
  - every 100th report sent 700 µs late: lateReports at least 90 % of the late count and at most
    that count and 15 % of the reports (this machine's own late handling), missedReports at most
    10 % of it;
  - reports equal to what the injector sent;
  - always (held stream or not): the trace replays to the probe's snapshot lines (without the
    probe's own keys) and its summary line, byte for byte; every report line carries the
    injector's motion (0, 0), and the background flag on as many as the closing note counts;
  - a trace that cannot be created: one message, exit code 1."""
import json
import re
from dataclasses import dataclass

import pytest

import corvelle_e2e as e2e
from corvelle_e2e import Tools

RATE = 1000
STREAM_SECONDS = 6
# The probe runs eight seconds longer than the stream, for both programs' start under Wine.
PROBE_SECONDS = STREAM_SECONDS + 8
ATTEMPTS = 3


@pytest.fixture(scope="module")
def front(desktop, module_procs):
    """The probe records in the background, with another program's window in front."""
    window = e2e.front_window(desktop, module_procs, module_procs.work, 600)
    if window is None:
        print("no window came to the front: " + e2e.read_text(module_procs.work / "front.out"))
    return window


@dataclass
class Recording:
    out: str
    err: str
    code: object
    trace: object
    injection: e2e.Injection


def record(procs, name, options, attempt):
    """The probe records a 1000 Hz stream of 6 s with --trace and --summary."""
    work = procs.work
    raw, trace = work / (name + ".raw"), work / (name + ".trace")
    # A retry's probe must not be taken for started by the last attempt's line.
    raw.unlink(missing_ok=True)
    probe = procs.start(["wine", Tools.probe, "--seconds", PROBE_SECONDS, "--trace", trace, "--summary"], raw,
                        work / (name + ".err"))
    # The probe prints its device line once it measures.
    e2e.wait_for_text(raw, '"devices"', 30, probe)
    injection = e2e.Injector(procs).run(RATE, STREAM_SECONDS, *options, limit=40, attempts=attempt)
    code = procs.wait(probe, 30)
    if code is None:
        procs.stop(probe)
        code = "timeout"
    return Recording(e2e.read_text(raw), e2e.read_text(work / (name + ".err")), code, trace, injection)


def record_held(procs, name, options):
    """Records until the injector holds its stream closely enough to judge single reports, at
    most three times: the last recording."""
    for attempt in range(1, ATTEMPTS + 1):
        recording = record(procs, name, options, attempt)
        if recording.injection.held(e2e.SINGLE_REPORT_PERCENT):
            break
        print("%s: the injector did not hold its stream (%s)" % (name, recording.injection.describe()))
    return recording


def without_probe_keys(line):
    """A probe line as the replay prints it: a one-second line without the probe's own last three
    keys (motionLimitedShare, backgroundShare, elapsedS); the summary line as it is."""
    row = json.loads(line)
    if "summary" in row:
        return line
    assert list(row)[-3:] == ["motionLimitedShare", "backgroundShare", "elapsedS"], \
        "a probe line that does not end with its own keys: " + line
    return line[:line.rindex(',"motionLimitedShare":')] + "}"


def untimed_checks(verdict, recording):
    """What every recorded run shares, judged whether the stream held or not."""
    summary = e2e.last_json(recording.out).get("summary", {})
    verdict.check(recording.code == 0, "probe exit code %s: %s" % (recording.code, recording.err[:300]))
    lines = recording.out.splitlines()
    verdict.check(bool(lines) and lines[-1].startswith('{"summary":{'), "no summary line last")
    header = e2e.read_text(recording.trace).split("\n", 1)[0]
    verdict.check(header[:17] == "# corvelle-probe ", "trace header: " + header)
    # The trace replays to the probe's lines byte for byte: the one-second lines without the
    # probe's own keys, then the same summary line.
    try:
        expected = "".join(without_probe_keys(line) + "\n" for line in lines[1:])
    except (json.JSONDecodeError, AssertionError) as error:
        expected = ""
        verdict.check(False, str(error))
    trace_text = e2e.read_text(recording.trace)
    reports = [line.split() for line in trace_text.splitlines() if line.startswith("report ")]
    motions = {tuple(fields[2:4]) for fields in reports}
    verdict.check(motions == {("0", "0")}, "report motion other than the injector's (0, 0): %s" % sorted(motions)[:5])
    flagged = sum(1 for fields in reports if fields[4:] == ["1"])
    note = re.search(r"^# background reports: (\d+) of (\d+)$", trace_text, re.MULTILINE)
    counted = (int(note.group(1)), int(note.group(2))) if note else None
    verdict.check(counted == (flagged, len(reports)),
                  "background note %s, the report lines: %d flagged of %d" % (counted, flagged, len(reports)))
    replayed = e2e.replay(trace_text, "--summary")
    verdict.check(replayed.code == 0, "replay failed: " + replayed.err)
    verdict.check(expected.count("\n") >= 10, "only %d lines from the probe" % expected.count("\n"))
    verdict.check(expected == replayed.out, "the replay differs from the probe:\n%s\n%s" % (
        expected[-600:], replayed.out[-600:]))
    return summary


def all_received(verdict, recording, summary):
    """Every report sent reached the probe while it measured: a stream that fell far behind
    ends after the probe has, so this is judged with the timing checks."""
    sent = recording.injection.get("sent")
    verdict.check(sent is not None and sent == summary.get("reports"),
                  "reports %s, the injector sent %s" % (summary.get("reports"), e2e.show(sent)))


def judge_skipped(verdict, recording, summary):
    # Every skipped report comes out as missed, and nothing else does: this machine also stamps
    # reports late by itself under Wine, and those must come out late.
    skipped = recording.injection.get("skipped")
    missed = summary.get("missedReports")
    print("skip: missedReports %s for %s skipped" % (missed, skipped))
    verdict.check(skipped and missed is not None and 0.9 * skipped <= missed <= 1.1 * skipped,
                  "missedReports %s, skipped %s (want within 10 %%)" % (missed, skipped))


# Reports this machine handles late by itself under Wine, on top of those the injector sends late:
# a share of the reports. The late case's lateReports (60 sent late, 6000 reports), 80 recordings
# on this 2-core machine at load 2.5 to 9 from other builds and Wine sessions beside it: 161 and
# 429 in the two whose stream held (34 and 45 reports a period or more behind); 318, 512 and 541
# in the three just past the held rule (80 to 142 behind); 646 to 4361 in the others, which the
# case skips (one at 196 behind: 1800). At most 60 + 15 % = 960: twice the most seen near a held
# stream, and far below a verdict that calls every report, or half of them, late.
OWN_LATE_SHARE = 0.15


def judge_late(verdict, recording, summary):
    # Every late report comes out as late, and hardly any as missed; and not many more than those
    # come out late (a verdict that calls every report late must fail).
    sent_late = recording.injection.get("late")
    late, missed = summary.get("lateReports"), summary.get("missedReports")
    reports = summary.get("reports") or 0
    print("late: lateReports %s and missedReports %s for %s sent late, of %s reports" % (late, missed, sent_late, reports))
    verdict.check(sent_late and late is not None and missed is not None and late >= 0.9 * sent_late
                  and missed <= 0.1 * sent_late,
                  "lateReports %s, missedReports %s, sent late %s (want late >= 90 %% and missed <= 10 %% of them)"
                  % (late, missed, sent_late))
    verdict.check(sent_late and late is not None and late <= sent_late + OWN_LATE_SHARE * reports,
                  "lateReports %s of %s reports, sent late %s (want at most those and %d %% of the reports)"
                  % (late, reports, sent_late, OWN_LATE_SHARE * 100))


CASES = [
    ("session-skipped-reports-are-missed", "skip", ["--skip-every", "50"], judge_skipped),
    ("session-late-reports-are-late", "late", ["--late-every", "100", "--late-us", "700"], judge_late),
]


@pytest.mark.timing
@pytest.mark.parametrize("name, options, judge", [pytest.param(n, o, j, id=c) for c, n, o, j in CASES])
def test_session(desktop, procs, front, name, options, judge):
    e2e.require(Tools.probe, Tools.injector, Tools.replay)
    recording = record_held(procs, name, options)
    print("%s: %s" % (name, recording.out.splitlines()[-1][:400] if recording.out else "no output"))
    print("%s: %s" % (name, recording.injection.describe()))
    verdict = e2e.Verdict()
    summary = untimed_checks(verdict, recording)
    verdict.untimed_done()
    verdict.timing_needs(recording.injection, e2e.SINGLE_REPORT_PERCENT)
    all_received(verdict, recording, summary)
    judge(verdict, recording, summary)
    verdict.note(recording.injection.describe())
    verdict.done()


def test_session_trace_cannot_be_created(desktop, procs):
    e2e.require(Tools.probe)
    done = desktop.wine(procs, Tools.probe, "--seconds", "1", "--trace", procs.work / "no-such-folder" / "x.trace")
    assert done.code == 1 and done.err.count("\n") == 1 and "cannot create the trace" in done.err and not done.out, (
        "exit code %s, stderr: %s, stdout: %s" % (done.code, done.err, done.out[:200]))
