#!/usr/bin/env bash
# corvelle-probe under Wine, driven by corvelle-pointer-mover through XTest: the measured
# current rate must be within 3 % of the driven rate at 500 Hz and at 1000 Hz (Wine merges
# motion events above about 1500 Hz, so no higher rate is tried), and the device list must
# name the mouse readably. Needs DISPLAY (the Xvfb of the Wine virtual desktop) and the windows
# build folder's prefix prepared, as scripts/test leaves them.
set -uo pipefail

. "$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)/scripts/e2e-lib.sh"
corvelle_begin
trap corvelle_cleanup EXIT
trap 'exit 130' INT TERM
corvelle_use_wine || exit 1
PROBE="$CORVELLE_WIN_BUILD/corvelle-probe.exe"

if ! corvelle_require "$PROBE" "$CORVELLE_MOVER"; then
  not_ok "probe-programs-built" "missing $PROBE or $CORVELLE_MOVER"
  exit 1
fi

# Starts the probe for $2 seconds with output in $1.out / $1.err; waits for its device line.
start_probe() {
  local name="$1" seconds="$2" i
  wine "$PROBE" --seconds "$seconds" >"$WORK/$name.out" 2>"$WORK/$name.err" &
  PROBE_PID=$!
  corvelle_track "$PROBE_PID"
  for ((i = 0; i < 300; i++)); do
    [ -s "$WORK/$name.out" ] && return 0
    kill -0 "$PROBE_PID" 2>/dev/null || return 1
    sleep 0.1
  done
  return 1
}

# The median currentHz of the one-second lines whose elapsedS lies in [from, to].
median_rate() {
  local file="$1" from="$2" to="$3"
  tail -n +2 "$file" | awk -v from="$from" -v to="$to" '
    {
      hz = ""; t = ""
      if (match($0, /"currentHz":[-0-9.e+]+/)) hz = substr($0, RSTART + 12, RLENGTH - 12)
      if (match($0, /"elapsedS":[-0-9.e+]+/)) t = substr($0, RSTART + 11, RLENGTH - 11)
      if (hz != "" && t != "" && t + 0 >= from && t + 0 <= to) v[n++] = hz + 0
    }
    END {
      if (n == 0) { print "none"; exit }
      for (i = 0; i < n; i++) for (j = i + 1; j < n; j++) if (v[j] < v[i]) { x = v[i]; v[i] = v[j]; v[j] = x }
      print (n % 2) ? v[int(n / 2)] : (v[n / 2 - 1] + v[n / 2]) / 2
    }'
}

# Bad arguments: a usage line on standard error, exit code 2, nothing on standard output.
wine "$PROBE" --seconds zero >"$WORK/bad.out" 2>"$WORK/bad.err"
rc=$?
if [ "$rc" -eq 2 ] && grep -q '^usage: corvelle-probe' "$WORK/bad.err" && [ ! -s "$WORK/bad.out" ]; then
  ok "probe-bad-arguments"
else
  not_ok "probe-bad-arguments" "exit code $rc" "stderr: $(head -c 300 "$WORK/bad.err")"
fi

measure() {
  local rate="$1" name="rate-$1"
  if ! start_probe "$name" 8; then
    not_ok "probe-measures-${rate}hz" "the probe printed no device list" "$(head -c 500 "$WORK/$name.err")"
    corvelle_wait "$PROBE_PID" 5 || corvelle_stop "$PROBE_PID"
    return
  fi
  # The mover runs in the foreground: a polling loop beside it (a process started ten times a
  # second) disturbs the scheduling enough for Wine to merge motion events.
  timeout 30 "$CORVELLE_MOVER" move --rate "$rate" --seconds 7 --x 640 --y 400 2>"$WORK/$name.mover"
  local rc
  corvelle_wait "$PROBE_PID" 30 || corvelle_stop "$PROBE_PID"
  rc="$EXIT_CODE"
  local lines hz
  lines=$(($(wc -l <"$WORK/$name.out") - 1))
  # The steady part: the mover started with the device line; skip the first and last seconds.
  hz="$(median_rate "$WORK/$name.out" 1.5 6.5)"
  if [ "$rc" = 0 ] && [ "$lines" -eq 8 ] && [ "$hz" != "none" ] &&
     awk -v hz="$hz" -v rate="$rate" 'BEGIN { d = hz - rate; if (d < 0) d = -d; exit !(d <= 0.03 * rate) }'; then
    ok "probe-measures-${rate}hz"
  else
    not_ok "probe-measures-${rate}hz" "exit code $rc, $lines one-second lines, median currentHz $hz (want $rate +- 3 %)" \
      "mover: $(cat "$WORK/$name.mover")" "$(cut -c1-160 "$WORK/$name.out")"
  fi
  cp "$WORK/$name.out" "$WORK/last-run.out"
  echo "  ${rate} Hz driven: median currentHz $hz"
}

measure 500
measure 1000

# The device line names the mouse readably (not only by its ids) and chooses a listed device.
if [ -s "$WORK/last-run.out" ]; then
  first="$(head -n 1 "$WORK/last-run.out")"
  label="$(grep -o '"label":"[^"]*"' <<<"$first" | head -n 1 | sed 's/^"label":"//; s/"$//')"
  selected="$(grep -o '"selected":-\?[0-9]*' <<<"$first" | sed 's/.*://')"
  if [ -n "$label" ] && [[ "$label" != VID:* ]] && [[ "$label" == *" [USB]" ]] && [ "${selected:--1}" -ge 0 ]; then
    ok "probe-device-label"
    echo "  label: $label"
  else
    not_ok "probe-device-label" "$first"
  fi
else
  not_ok "probe-device-label" "no probe output"
fi

[ "$FAILED" -eq 0 ]
