#!/usr/bin/env bash
# Recorded sessions under Wine: corvelle-inject sends exact report streams (relative (0, 0)
# moves with SendInput) while corvelle-probe measures them with --trace and --summary.
#   - every 50th report left out at 1000 Hz for 6 s: missedReports within 10 % of the skipped
#     count, while this machine's own late handling of reports comes out as late, not missed;
#   - every 100th report sent 700 µs late: lateReports at least 90 % of the late count,
#     missedReports at most 10 % of it;
#   - reports equal to what the injector sent; the trace replays to the probe's snapshot lines
#     (without the probe's own keys) and its summary line, byte for byte;
#   - a trace that cannot be created: one message, exit code 1.
# Needs DISPLAY (the Xvfb of the Wine virtual desktop) and the windows build folder's prefix
# prepared, as scripts/test leaves them.
set -uo pipefail

. "$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)/scripts/e2e-lib.sh"
corvelle_begin
trap corvelle_cleanup EXIT
trap 'exit 130' INT TERM
corvelle_use_wine || exit 1
# The probe records in the background, with another program's window in front.
corvelle_start_front_window 600 || echo "  no window came to the front: $(cat "$WORK/front.out")"
PROBE="$CORVELLE_WIN_BUILD/corvelle-probe.exe"
INJECT="$CORVELLE_INJECTOR"
REPLAY="$CORVELLE_HOST_BUILD/corvelle-replay"
if ! corvelle_require "$PROBE" "$INJECT" "$REPLAY"; then
  not_ok "session-programs-built" "missing $PROBE, $INJECT or $REPLAY"
  exit 1
fi

# check NAME PROBLEM...: ok when no problem was collected.
check() { local name="$1"; shift; if [ $# -eq 0 ]; then ok "$name"; else not_ok "$name" "$@"; fi; }

# key NAME FILE: the number after "NAME": in the file's last line holding it.
key() { grep -o "\"$1\":[-0-9.e+]*" "$2" | tail -n 1 | cut -d: -f2; }

# record NAME INJECT-OPTIONS...: the probe records a 1000 Hz stream of 6 s (it runs eight seconds
# longer, for both programs' start under Wine). Output in $WORK/NAME.{out,err,trace,inject}.
record() {
  local name="$1" i
  shift
  # A retry's probe must not be taken for started by the last attempt's line.
  rm -f "$WORK/$name.raw"
  wine "$PROBE" --seconds 14 --trace "$WORK/$name.trace" --summary >"$WORK/$name.raw" 2>"$WORK/$name.err" </dev/null &
  local pid=$!
  corvelle_track "$pid"
  for ((i = 0; i < 300; i++)); do
    grep -q '"devices"' "$WORK/$name.raw" 2>/dev/null && break
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  # The probe prints its device line once it measures.
  timeout 40 wine "$INJECT" --rate 1000 --seconds 6 "$@" 2>"$WORK/$name.inject-err" | tr -d '\r' >"$WORK/$name.inject"
  corvelle_wait "$pid" 30 || corvelle_stop "$pid"
  RECORD_EXIT="$EXIT_CODE"
  tr -d '\r' <"$WORK/$name.raw" >"$WORK/$name.out"
}

# common NAME: the checks every recorded run shares; appends to PROBLEMS.
common() {
  local name="$1" sent reports
  [ "$RECORD_EXIT" = 0 ] || PROBLEMS+=("probe exit code $RECORD_EXIT: $(head -c 300 "$WORK/$name.err")")
  sent="$(key sent "$WORK/$name.inject")"
  reports="$(key reports "$WORK/$name.out")"
  [ -n "$sent" ] && [ "$sent" = "$reports" ] || PROBLEMS+=("reports $reports, the injector sent ${sent:-nothing}")
  tail -n 1 "$WORK/$name.out" | grep -q '^{"summary":{' || PROBLEMS+=("no summary line last")
  [ "$(head -n 1 "$WORK/$name.trace" | cut -c1-17)" = "# corvelle-probe " ] || PROBLEMS+=("trace header: $(head -n 1 "$WORK/$name.trace")")

  # The trace replays to the probe's lines byte for byte: the one-second lines without the
  # probe's own keys, then the same summary line.
  sed -n '2,$p' "$WORK/$name.out" | sed -E 's/,"backgroundShare":[^,]*,"elapsedS":[^}]*\}$/}/' >"$WORK/$name.expected"
  "$REPLAY" --summary <"$WORK/$name.trace" >"$WORK/$name.replayed" 2>"$WORK/$name.replay-err" ||
    PROBLEMS+=("replay failed: $(cat "$WORK/$name.replay-err")")
  [ "$(wc -l <"$WORK/$name.expected")" -ge 10 ] || PROBLEMS+=("only $(wc -l <"$WORK/$name.expected") lines from the probe")
  cmp -s "$WORK/$name.expected" "$WORK/$name.replayed" ||
    PROBLEMS+=("the replay differs from the probe: $(diff "$WORK/$name.expected" "$WORK/$name.replayed" | head -c 600)")
}

# held NAME: the injector kept its stream closely enough to judge single reports (fewer than
# 1 % of them a period or more late: corvelle_injector_held); a run that it did not keep says
# nothing about the measurement.
held() { corvelle_injector_held "$WORK/$1" 1; }

# record_held NAME INJECT-OPTIONS...: record until the injector holds its stream, at most three times.
record_held() {
  local attempt
  for attempt in 1 2 3; do
    record "$@"
    held "$1" && return 0
    echo "  $1: the injector did not hold its stream ($(tr -d '\n' <"$WORK/$1.inject-err"); load $(cut -d' ' -f1-3 /proc/loadavg))"
  done
}

report() {
  echo "  $1: $(tail -n 1 "$WORK/$1.out" | cut -c1-400)"
  echo "  $1: injector $(cat "$WORK/$1.inject") $(tr -d '\n' <"$WORK/$1.inject-err"); load $(cut -d' ' -f1-3 /proc/loadavg)"
}

# --- every 50th report missing -------------------------------------------------------------
record_held skip --skip-every 50
PROBLEMS=()
common skip
skipped="$(key skipped "$WORK/skip.inject")"
missed="$(key missedReports "$WORK/skip.out")"
# Every skipped report comes out as missed, and nothing else does: this machine also stamps
# reports late by itself under Wine, and those must come out late.
if [ -z "$skipped" ] || [ -z "$missed" ] ||
   ! awk -v m="$missed" -v s="$skipped" 'BEGIN { exit !(s > 0 && m >= 0.9 * s && m <= 1.1 * s) }'; then
  PROBLEMS+=("missedReports $missed, skipped $skipped (want within 10 %)")
fi
echo "  skip: missedReports $missed for $skipped skipped ($(awk -v m="${missed:-0}" -v s="${skipped:-1}" 'BEGIN { printf "%+.0f %%", 100 * (m - s) / s }'))"
if held skip; then
  check session-skipped-reports-are-missed "${PROBLEMS[@]}"
else
  skip session-skipped-reports-are-missed "the injector did not hold its stream" "${PROBLEMS[@]}"
fi
report skip

# --- every 100th report 700 µs late --------------------------------------------------------
record_held late --late-every 100 --late-us 700
PROBLEMS=()
common late
lateSent="$(key late "$WORK/late.inject")"
late="$(key lateReports "$WORK/late.out")"
missed="$(key missedReports "$WORK/late.out")"
# Every late report comes out as late, and hardly any as missed.
if [ -z "$lateSent" ] || [ -z "$late" ] || [ -z "$missed" ] ||
   ! awk -v l="$late" -v m="$missed" -v s="$lateSent" 'BEGIN { exit !(s > 0 && l >= 0.9 * s && m <= 0.1 * s) }'; then
  PROBLEMS+=("lateReports $late, missedReports $missed, sent late $lateSent (want late >= 90 % and missed <= 10 % of them)")
fi
echo "  late: lateReports $late and missedReports $missed for $lateSent sent late"
if held late; then
  check session-late-reports-are-late "${PROBLEMS[@]}"
else
  skip session-late-reports-are-late "the injector did not hold its stream" "${PROBLEMS[@]}"
fi
report late

# --- a trace that cannot be created --------------------------------------------------------
wine "$PROBE" --seconds 1 --trace "$WORK/no-such-folder/x.trace" >"$WORK/bad.out" 2>"$WORK/bad.err" </dev/null
rc=$?
tr -d '\r' <"$WORK/bad.err" >"$WORK/bad.msg"
if [ "$rc" -eq 1 ] && [ "$(wc -l <"$WORK/bad.msg")" -eq 1 ] && grep -q 'cannot create the trace' "$WORK/bad.msg" && [ ! -s "$WORK/bad.out" ]; then
  ok session-trace-cannot-be-created
else
  not_ok session-trace-cannot-be-created "exit code $rc" "stderr: $(cat "$WORK/bad.msg")" "stdout: $(head -c 200 "$WORK/bad.out")"
fi

[ "$FAILED" -eq 0 ]
