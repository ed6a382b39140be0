"""The missed/late verdict under Wine: corvelle-inject sends exact streams of zero-move reports at
2000, 4000 and 8000 Hz, with and without every 45th / 60th / 100th report left out (when it falls
behind it sends the reports already due in one call, so the stream keeps its rate in bursts the
verdict's model allows), while corvelle-probe records
them (--trace); verdict-trace (the verdict the session summary is built on) judges the recording:
  - with reports left out: missedReports within 10 % of the reports left out;
  - with none left out: missedReports under 0.5 % of the reports.
No "held" rule: a report the injector sent late is late, never missed, so these are judged whatever
the injector's lag, short of 250 ms behind for the cases with reports left out (beyond, its
catching-up bursts of up to 64 reports keep no trace of where one was left out). The figures are printed with every run."""
import json
import subprocess
import time

import pytest

import corvelle_e2e as e2e
from corvelle_e2e import Tools

STREAM_SECONDS = 6
# The probe measures eight seconds longer than the stream, from its device line on: for the
# injector's start under Wine after that line, and its lag.
PROBE_SECONDS = STREAM_SECONDS + 8
PROBE_END_MARGIN_S = 1  # Wine's delivery may trail the injector's last call
VERDICT = e2e.HOST_BUILD / "verdict-trace"

# (rate, every Nth report left out, reports handed over at a time). At 8000 Hz the injector sends
# groups of 8, one SendInput call each: one call a report kept Wine's server, the probe and the
# injector so busy on two cores that delivery fell 30-50 ms behind and stayed there to the stream's
# end (3 of 10 runs failed at load 2-4), which no verdict can tell from beats left out.
CASES = [
    (2000, None, 1), (2000, 45, 1),
    (4000, None, 1), (4000, 60, 1),
    (8000, None, 8), (8000, 100, 8),
]


def verdict_of(trace):
    done = subprocess.run([str(VERDICT)], input=e2e.read_text(trace), capture_output=True, text=True, timeout=120)
    assert done.returncode == 0, "verdict-trace failed: " + done.stderr
    return json.loads(done.stdout)


@pytest.mark.timing
@pytest.mark.parametrize("rate, skip_every, group",
                         [pytest.param(r, s, g, id="%d-Hz-%s" % (r, "skip-%d" % s if s else "all")) for r, s, g in CASES])
def test_verdict(desktop, procs, rate, skip_every, group):
    e2e.require(Tools.probe, Tools.injector, VERDICT)
    work = procs.work
    raw, trace, err = work / "probe.raw", work / "probe.trace", work / "probe.err"
    # --foreground: Wine queues raw input only while some window is in front.
    probe_started = time.monotonic()
    probe = procs.start(["wine", Tools.probe, "--foreground", "--seconds", PROBE_SECONDS, "--trace", trace], raw, err)
    # The probe prints its device line as it starts measuring: its PROBE_SECONDS count from there
    # (seen within 0.1 s), not from the process's start, which Wine can delay by seconds on a busy
    # machine (a clock started then would skip a short count it must fail).
    assert e2e.wait_for_text(raw, '"devices"', 30, probe), "no device line from the probe: %s" % (
        e2e.read_text(err)[:300])
    recording_started = time.monotonic()
    options = (["--skip-every", skip_every] if skip_every else []) + (["--group", group] if group > 1 else [])
    injection = e2e.Injector(procs).run(rate, STREAM_SECONDS, *options, limit=40)
    injection_ended = time.monotonic()
    code = procs.wait(probe, 30)
    if code is None:
        procs.stop(probe)
    assert code == 0, "probe exit code %s: %s" % (code, e2e.read_text(err)[:300])

    v = verdict_of(trace)
    sent, skipped = injection.get("sent"), injection.get("skipped") or 0
    print("%d Hz in groups of %d, every %s left out: reports %s (sent %s), missed %s for %s left out, late %s, unresolved %s, "
          "rests %s, period %s us; the probe began measuring %.1f s after its start, the injector ended %.1f s "
          "after that; %s" % (
              rate, group, skip_every or "none", v["reports"], sent, v["missedReports"], skipped, v["lateReports"],
              v["unresolvedReports"], v["idleGaps"], v["periodUs"], recording_started - probe_started,
              injection_ended - recording_started, injection.describe()))
    # An injector far behind (a machine busy with other work) may still be sending when the probe's
    # window closes: then the stream is not what the case measures.
    if v["reports"] != sent and injection_ended - recording_started > PROBE_SECONDS - PROBE_END_MARGIN_S:
        pytest.skip("the injector ended %.1f s after the probe began measuring, which it does for %d s: %s" % (
            injection_ended - recording_started, PROBE_SECONDS, injection.describe()))
    assert sent and v["reports"] == sent, "the probe saw %s reports, the injector sent %s" % (v["reports"], sent)
    if skip_every:
        # Judged whatever the injector's lag, short of one at which its catching-up bursts keep no
        # trace of the reports left out (e2e.BURST_LAG_MS).
        lag = injection.max_lag_ms()
        if lag is None or lag > e2e.BURST_LAG_MS:
            pytest.skip("the injector fell %s ms behind (limit %d ms): %s" % (lag, e2e.BURST_LAG_MS,
                                                                              injection.describe()))
        assert abs(v["missedReports"] - skipped) <= 0.1 * skipped, (
            "missedReports %s for %s left out (want within 10 %%)" % (v["missedReports"], skipped))
    else:
        assert v["missedReports"] < 0.005 * v["reports"], (
            "missedReports %s of %s reports, none left out (want under 0.5 %%)" % (v["missedReports"], v["reports"]))
