#!/usr/bin/env bash
# End-to-end checks of corvelle-replay: traces through the real binary, the JSON line it
# prints, and the errors for malformed lines (exit 2, line number and text on stderr,
# nothing more on stdout).
set -uo pipefail

. "$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)/scripts/e2e-lib.sh"
corvelle_begin
trap corvelle_cleanup EXIT
REPLAY="$CORVELLE_HOST_BUILD/corvelle-replay"

if [ ! -x "$REPLAY" ]; then
  not_ok "replay-binary-present" "missing $REPLAY"
  exit 1
fi

# run NAME: feeds $WORK/in to the tool; sets RC, OUT ($WORK/out) and ERR ($WORK/err).
run() {
  "$REPLAY" <"$WORK/in" >"$WORK/out" 2>"$WORK/err"
  RC=$?
}

# Every stdout line must be one JSON object (checked with Python when it is there).
json_valid() {
  command -v python3 >/dev/null 2>&1 || return 0
  python3 -c 'import json,sys
for line in sys.stdin:
    json.loads(line)' <"$WORK/out"
}

# expect_fields NAME SUBSTRING...: exit 0, one snapshot line holding every substring.
expect_fields() {
  local name="$1"; shift
  local problems=()
  [ "$RC" -eq 0 ] || problems+=("exit code $RC: $(cat "$WORK/err")")
  [ "$(wc -l <"$WORK/out")" -eq 1 ] || problems+=("expected one line, got $(wc -l <"$WORK/out")")
  [ ! -s "$WORK/err" ] || problems+=("stderr: $(cat "$WORK/err")")
  json_valid || problems+=("not valid JSON: $(head -c 300 "$WORK/out")")
  for want in "$@"; do
    grep -qF -- "$want" "$WORK/out" || problems+=("missing $want in $(head -c 600 "$WORK/out")")
  done
  if [ ${#problems[@]} -eq 0 ]; then ok "$name"; else not_ok "$name" "${problems[@]}"; fi
}

# --- traces --------------------------------------------------------------------------

# Empty engine: every key, in order, all zero.
printf 'snapshot\n' >"$WORK/in"; run
expect_fields replay-empty-snapshot \
  '{"currentHz":0,"maxHz":0,"minHz":0,"averageHz":0,"statsValid":false,"history":[],"histogram":[],"binWidthUs":0,"medianIntervalUs":0,"baseRateHz":0,"jitterUs":0,"quality":0,"abnormalCount":0,"abnormalRatio":0}'

# 1000 Hz for 1 s with a frame every 10 ms: 1000 Hz everywhere, bin 10 of width 100 µs.
awk 'BEGIN {
  print "# steady 1000 Hz"; print ""
  for (ms = 1; ms <= 1000; ms++) {
    printf "clock %d\nreport %d\n", ms * 1000000, ms * 1000000
    if (ms % 10 == 0) print "update"
  }
  print "snapshot"
}' >"$WORK/in"; run
expect_fields replay-steady-1000hz '"currentHz":1000,' '"maxHz":1000,' '"minHz":1000,' '"averageHz":1000,' \
  '"statsValid":true' '"binWidthUs":100,' '"medianIntervalUs":1000,' '"baseRateHz":1000,' '"jitterUs":0,' \
  '"quality":1,' '"abnormalCount":0,' '"histogram":[0,0,0,0,0,0,0,0,0,0,999,0,0,0,0,0,0,0,0,0,0,0,0,0,0]'

# 16 reports 30 ms apart: 15 intervals over 0.45 s in float, 33.3333359 Hz. The one update
# comes at 450 ms, past the 400 ms warm-up counted from construction at clock 0, so its rate is
# also the first running figure: highest, lowest and average.
awk 'BEGIN { for (i = 0; i < 16; i++) printf "clock %d\nreport %d\n", i * 30000000, i * 30000000
  print "update"; print "snapshot" }' >"$WORK/in"; run
expect_fields replay-sixteen-over-450ms '"currentHz":33.3333359,' '"statsValid":true' '"maxHz":33.3333359,' \
  '"minHz":33.3333359,' '"averageHz":33.3333359,'

# Silence: 251 ms after the last report the rate drops to 0, the rest stays.
awk 'BEGIN {
  for (ms = 1; ms <= 1000; ms++) { printf "clock %d\nreport %d\n", ms * 1000000, ms * 1000000; if (ms % 10 == 0) print "update" }
  print "clock 1251000000"; print "update"; print "snapshot" }' >"$WORK/in"; run
expect_fields replay-silence '"currentHz":0,' '"maxHz":1000,' '"medianIntervalUs":1000,' '"statsValid":true'

# Reset, with CRLF line ends, tabs and surrounding spaces.
printf 'clock 5000000\r\n\treport 5000000 \r\n  update\r\nreset\r\n\r\n   \n  # indented comment\nsnapshot\r\n' >"$WORK/in"; run
expect_fields replay-reset-and-whitespace '"currentHz":0,' '"history":[]' '"statsValid":false'

# Extreme but valid numbers.
printf 'clock -9223372036854775808\nreport 9223372036854775807\nclock 9223372036854775807\nreport -9223372036854775808\nupdate\nsnapshot\n' >"$WORK/in"; run
expect_fields replay-int64-limits '"currentHz":0,'

# An empty trace prints nothing and succeeds.
: >"$WORK/in"; run
if [ "$RC" -eq 0 ] && [ ! -s "$WORK/out" ] && [ ! -s "$WORK/err" ]; then ok replay-empty-trace; else not_ok replay-empty-trace "rc=$RC"; fi

# A million reports (8000 Hz for 125 s) with 60 frames a second; a snapshot at the end.
awk 'BEGIN {
  t = 0; next_frame = 0
  for (i = 1; i <= 1000000; i++) {
    t += 125000; printf "clock %.0f\nreport %.0f\n", t, t
    if (t >= next_frame) { print "update"; next_frame = t + 16666667 }
  }
  print "snapshot" }' >"$WORK/in"; run
expect_fields replay-million-reports '"currentHz":8000,' '"baseRateHz":8000,' '"binWidthUs":20,'

# --- malformed lines ----------------------------------------------------------------
# Each: the trace, the line number, the offending line. The trace prints one snapshot
# before the bad line and would print another after it.
while IFS='|' read -r name bad; do
  printf 'clock 1000\nsnapshot\n# comment\n\n%s\nsnapshot\n' "$bad" >"$WORK/in"; run
  problems=()
  [ "$RC" -eq 2 ] || problems+=("exit code $RC, want 2")
  [ "$(wc -l <"$WORK/out")" -eq 1 ] || problems+=("stdout has $(wc -l <"$WORK/out") lines, want 1 (the snapshot before the error)")
  [ "$(wc -l <"$WORK/err")" -eq 1 ] || problems+=("stderr has $(wc -l <"$WORK/err") lines, want 1")
  grep -qF "line 5" "$WORK/err" || problems+=("no line number in: $(cat "$WORK/err")")
  grep -qF -- "$bad" "$WORK/err" || problems+=("line text missing in: $(cat "$WORK/err")")
  if [ ${#problems[@]} -eq 0 ]; then ok "replay-rejects-$name"; else not_ok "replay-rejects-$name" "${problems[@]}"; fi
done <<'CASES'
unknown-command|jump 5
wrong-case|Update
missing-number|report
missing-number-after-space|clock  
plus-sign|report +5
not-a-number|report abc
trailing-junk|report 12x
two-numbers|report 1 2
hex|clock 0x10
decimal|clock 1.5
exponent|clock 1e9
overflow|clock 9223372036854775808
underflow|report -9223372036854775809
huge|report 99999999999999999999999
lone-minus|report -
argument-to-update|update now
argument-to-snapshot|snapshot 1
glued|report5
CASES

[ "$FAILED" -eq 0 ]
