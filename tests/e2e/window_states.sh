#!/usr/bin/env bash
# End-to-end checks of the window states a user reaches every day, with a test running on a
# 1000 Hz stream of injected reports (corvelle-inject): minimised, resized small and back,
# covered by another window, Alt / F10 / Alt+Enter; and a lost graphics device, through the
# test build corvelle-device-loss.exe (the same program, whose Direct3D calls report a loss
# when a command file asks for it). Frames and figures are read from the diagnostic log (one
# "fps=" line and one "figures:" line per second while frames are drawn); the script appends
# its own "#" marker lines to the same file, so the order of the lines tells what was drawn
# in which stretch. Pixels are read from screenshots where the log cannot tell.
#
# Needs DISPLAY (an X server with the Wine virtual desktop) and the build folders' prefix
# prepared, as scripts/test leaves them (see scripts/e2e-lib.sh). Prints "ok NAME" /
# "not ok NAME" per case; exits non-zero if any failed.
set -uo pipefail

. "$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)/scripts/e2e-lib.sh"
corvelle_begin
INJECT="$CORVELLE_WIN_BUILD/corvelle-inject.exe"
DEVICE_LOSS="$CORVELLE_WIN_BUILD/corvelle-device-loss.exe"
INJECT_PID=""
MARKER_FILE=""
finish() {
  corvelle_cleanup
  [ -n "$MARKER_FILE" ] && rm -f "$MARKER_FILE"
}
trap finish EXIT
trap 'exit 130' INT TERM
corvelle_use_wine || exit 1
corvelle_require "$CORVELLE_PROGRAM" "$CORVELLE_WINDOW_PROBE" "$INJECT" "$DEVICE_LOSS" "$CORVELLE_LAYOUT" || exit 1

probe() { wine "$CORVELLE_WINDOW_PROBE" "$@" 2>/dev/null | tr -d '\r'; }
key() { xdotool key "$1"; }

# The diagnostic log, switched on by its marker in the Wine user's temporary folder.
TEMP_DIR="$(winepath -u "$(wine cmd /c echo %TEMP% 2>/dev/null | tr -d '\r')" 2>/dev/null)"
TEMP_DIR="${TEMP_DIR%/}"
[ -d "$TEMP_DIR" ] || { echo "no temporary folder in $WINEPREFIX"; exit 1; }
LOG="$TEMP_DIR/crvl_debug.log"
MARKER_FILE="$TEMP_DIR/crvl_debug_on"
touch "$MARKER_FILE"
mark() { echo "# $1" >>"$LOG"; }

# Lines between two marker lines of the log (or to its end without a second marker).
between() {
  awk -v a="# $1" -v b="# ${2:-}" '$0 == a {on = 1; next} b != "# " && $0 == b {on = 0} on' "$LOG"
}
count_fps() { grep -c '\] fps=' || true; }
# The "figures:" lines' currentHz values, in order.
current_hz() { sed -nE 's/.*figures: currentHz=([0-9.]+).*/\1/p'; }
# median of the values on standard input
median() { sort -n | awk '{v[NR] = $1} END {if (NR) print v[int((NR + 1) / 2)]; else print ""}'; }
within() { awk -v v="$1" -v lo="$2" -v hi="$3" 'BEGIN {exit !(v != "" && v >= lo && v <= hi)}'; }
# Processor time of a process in clock ticks.
cpu_ticks() { awk '{print $14 + $15}' "/proc/$1/stat" 2>/dev/null || echo 0; }

# stream SECONDS: a 1000 Hz stream of injected reports for SECONDS, in the background.
stream() {
  wine "$INJECT" --rate 1000 --seconds "$1" >"$WORK/inject.json" 2>"$WORK/inject.err" </dev/null &
  INJECT_PID=$!
  corvelle_track "$INJECT_PID"
}
stop_stream() { corvelle_stop "$INJECT_PID"; INJECT_PID=""; }
# held: waits for the stream to end; true when the injector kept it (corvelle_injector_held). A
# stretch it did not keep says nothing about the rate measured, and is run again (up to three times).
held() {
  corvelle_wait "$INJECT_PID" 30
  INJECT_PID=""
  cp "$WORK/inject.json" "$WORK/stream.inject"
  cp "$WORK/inject.err" "$WORK/stream.inject-err"
  corvelle_injector_held "$WORK/stream"
}
stream_report() { echo "injector: $(tr -d '\n' <"$WORK/inject.json") $(tr -d '\n' <"$WORK/inject.err"); load $(cut -d' ' -f1-3 /proc/loadavg)"; }

# start PROGRAM SECONDS: the program with a test running on a 1000 Hz stream for SECONDS; its
# parts on the screen from corvelle-layout (corvelle_find_window).
start() {
  rm -f "$LOG"
  CORVELLE_PROGRAM="$1"
  corvelle_start_dashboard "$WORK/stderr.txt" || return 1
  stream "$2"
  # The test starts once the stream flows, so that the history begins with it.
  sleep 2
  key s
}

# Screen checks (regions are "X Y W H" from corvelle-layout, in client coordinates).
count_in() { local name="$1" box="$2"; shift 2; corvelle_count_colour "$name" $box "$@"; }
status_good() { count_in "$1" "$STATUS" "$GOOD"; }
status_warn() { count_in "$1" "$STATUS" "$WARN"; }
curve_pixels() { count_in "$1" "$HISTORY_PLOT" "$ACCENT" 30; }
# The curve has risen from its zero line (a third of the plot: 400 Hz at a 1000 Hz target).
curve_risen() { within "$(curve_shape "$1" | sed -nE 's/.*highest=([0-9.]+).*/\1/p')" 0.3 1; }
# "columns=N low=N highest=F" of the rate curve (see scripts/region_pixels.py).
curve_shape() {
  corvelle_region "$1" $HISTORY_PLOT && python3 "$CORVELLE_LIB_DIR/region_pixels.py" "$WORK/region.ppm" curve $ACCENT
}

# --- 1 to 4: Corvelle.exe ------------------------------------------------------------------

# minimised_stretch: on a fresh 20 s stream, the test reset at its start: 6 s drawn, 5 s
# minimised, 4.5 s after restoring; sets the figures the case judges.
minimised_stretch() {
  stream 20
  sleep 1.5
  key r  # the history begins with this stream
  sleep 6
  probe minimize >/dev/null
  sleep 0.5  # a frame already started may still end
  mark minimised
  ticks_before="$(cpu_ticks "$CORVELLE_DASHBOARD_PID")"
  sleep 5
  ticks_minimised=$(($(cpu_ticks "$CORVELLE_DASHBOARD_PID") - ticks_before))
  mark restoring
  probe restore >/dev/null
  sleep 4.5
  mark restored
  corvelle_shot restored
  drawn_minimised="$(between minimised restoring | count_fps)"
  rate_after="$(between restoring restored | current_hz | tail -n +2 | median)"
  shape="$(curve_shape restored)"
  low="$(sed -nE 's/.*low=([0-9]+).*/\1/p' <<<"$shape")"
  columns="$(sed -nE 's/columns=([0-9]+).*/\1/p' <<<"$shape")"
}

if start "$CORVELLE_PROGRAM" 4; then
  corvelle_wait "$INJECT_PID" 30
  INJECT_PID=""

  # 1. Minimised for 5 s.
  stretch_held=0
  for attempt in 1 2 3; do
    minimised_stretch
    held && { stretch_held=1; break; }
    echo "  minimised stretch $attempt: the injector did not hold its stream ($(stream_report))"
  done
  # The 5 s minimised would show as a stretch at zero; the plot holds 600 samples of 50 ms, so
  # one second of it is a thirtieth of its width. A dip shorter than that (seen once right after
  # restoring, about 0.35 s, while the stream held) is not that gap.
  gap_limit=$(( $(cut -d' ' -f3 <<<"$HISTORY_PLOT") / 30 ))
  if [ "$stretch_held" -eq 0 ]; then
    skip "minimised 5 s: nothing drawn, reports still stamped (no gap at zero, 1000 Hz after restoring)" \
      "the injector did not hold its stream" "fps lines while minimised: $drawn_minimised" \
      "median currentHz after restoring: ${rate_after:-none}" "history curve: $shape" "$(stream_report)"
  elif [ "$drawn_minimised" -eq 0 ] && within "$rate_after" 990 1010 && [ "${columns:-0}" -gt 100 ] && [ "${low:-999}" -lt "$gap_limit" ]; then
    ok "minimised 5 s: nothing drawn, reports still stamped (no gap at zero, 1000 Hz after restoring)"
  else
    not_ok "minimised 5 s: nothing drawn, reports still stamped (no gap at zero, 1000 Hz after restoring)" \
      "fps lines while minimised: $drawn_minimised (processor ticks while minimised: $ticks_minimised)" \
      "median currentHz after restoring: ${rate_after:-none}" "history curve: $shape" "$(stream_report)"
  fi
  stream 90

  # 2. Resized to 700 x 500 (header, notice and bottom bar only) and back.
  probe resize 700 500 >/dev/null
  sleep 3
  mark small
  corvelle_find_window  # the client area moved: the regions follow it (no cards: the chart's stays)
  small_info="$WINDOW_INFO"
  corvelle_shot small
  small_curve="$(curve_pixels small)"
  small_good="$(status_good small)"
  probe maximize >/dev/null
  sleep 3
  mark maximised
  corvelle_find_window
  back_info="$WINDOW_INFO"
  corvelle_shot back
  curve_risen back && back_curve=risen || back_curve="$(curve_shape back)"
  back_good="$(status_good back)"
  drawn_small="$(between small maximised | count_fps)"
  if [[ "$small_info" == *window=0,0,700,500* ]] && [ "$small_curve" -eq 0 ] && [ "$small_good" -ge 8 ] &&
     [[ "$back_info" == zoomed=1* ]] && [ "$back_curve" = risen ] && [ "$back_good" -ge 8 ] && [ "$drawn_small" -ge 1 ] &&
     kill -0 "$CORVELLE_DASHBOARD_PID" 2>/dev/null; then
    ok "resized to 700 x 500 and back: the header stays, the cards go and return"
  else
    not_ok "resized to 700 x 500 and back: the header stays, the cards go and return" \
      "small: $small_info, curve pixels $small_curve, status Good $small_good" \
      "back: $back_info, curve $back_curve, status Good $back_good, fps lines $drawn_small"
  fi

  # 3. Covered by another program's window and uncovered.
  out="$WORK/cover.out"
  wine "$CORVELLE_WINDOW_PROBE" cover 3 >"$out" 2>/dev/null </dev/null &
  cover_pid=$!
  corvelle_track "$cover_pid"
  corvelle_poll 15 grep -q ready "$out"
  corvelle_shot covered
  covered="$(corvelle_count_colour covered 0 0 200 10 "255 0 255" 2)"
  corvelle_wait "$cover_pid" 15
  mark uncovered
  sleep 3
  mark later
  corvelle_shot uncovered
  drawn_after="$(between uncovered later | count_fps)"
  if [ "$covered" -gt 1000 ] && [ "$drawn_after" -ge 1 ] && [ "$(status_good uncovered)" -ge 8 ] &&
     curve_risen uncovered; then
    ok "covered by another window and uncovered: drawing resumes"
  else
    not_ok "covered by another window and uncovered: drawing resumes" \
      "cover pixels $covered, fps lines after $drawn_after, status Good $(status_good uncovered), curve $(curve_shape uncovered)"
  fi

  # 4. Alt, F10 and Alt+Enter change nothing; S, P, R and Escape still work.
  probe activate >/dev/null
  key alt
  sleep 0.5
  key F10
  sleep 0.5
  key alt+Return
  sleep 2
  mark keys
  keys_info="$(probe find 5000)"
  key p
  paused() { corvelle_shot paused; [ "$(status_warn paused)" -ge 8 ] && [ "$(status_good paused)" -eq 0 ]; }
  corvelle_poll 10 paused
  paused_ok=$?
  key r
  # A reset history is a flat line of zeros, paused.
  cleared() { corvelle_shot cleared; [[ "$(curve_shape cleared)" == *highest=0.0[0-4]* ]]; }
  corvelle_poll 10 cleared
  cleared_ok=$?
  key s
  running() { corvelle_shot running; [ "$(status_good running)" -ge 8 ] && curve_risen running; }
  corvelle_poll 10 running
  running_ok=$?
  drawn_after_keys="$(between keys | count_fps)"
  stop_stream
  key Escape
  corvelle_end_dashboard 15
  if [ "$keys_info" = "$back_info" ] && [ "$drawn_after_keys" -ge 2 ] && [ "$paused_ok" -eq 0 ] &&
     [ "$cleared_ok" -eq 0 ] && [ "$running_ok" -eq 0 ] && [ "$EXIT_CODE" = 0 ]; then
    ok "Alt, F10 and Alt+Enter: the window keeps its state and drawing; P, R, S and Escape work, exit code 0"
  else
    not_ok "Alt, F10 and Alt+Enter: the window keeps its state and drawing; P, R, S and Escape work, exit code 0" \
      "before: $back_info" "after:  $keys_info" "fps lines after the keys $drawn_after_keys" \
      "P $paused_ok, R $cleared_ok, S $running_ok (0 = seen), exit code $EXIT_CODE"
  fi
else
  not_ok "minimised 5 s: nothing drawn, reports still stamped (no gap at zero, 1000 Hz after restoring)" "$WINDOW_INFO"
fi
stop_stream
[ -n "$CORVELLE_DASHBOARD_PID" ] && corvelle_stop "$CORVELLE_DASHBOARD_PID"
CORVELLE_DASHBOARD_PID=""

# --- 5 and 6: a lost graphics device (the test build) --------------------------------------

# Where corvelle-device-loss.exe reads its commands (a Windows path of a file in WORK).
export CORVELLE_GRAPHICS_FAULTS="$(winepath -w "$WORK/faults.txt" 2>/dev/null)"
fault() { printf '%s\n' "$@" >"$WORK/faults.txt"; }
recovered_count() { grep -c 'graphics device recovered' "$LOG" 2>/dev/null || true; }
recovered_at_least() { [ "$(recovered_count)" -ge "$1" ]; }

# 5. Lost once, then while creating fails three times: the engine and its figures stay.
if start "$DEVICE_LOSS" 60; then
  sleep 5
  key p
  sleep 2
  mark before
  sleep 1.5
  average_before="$(between before | sed -nE 's/.*figures: currentHz=[0-9.]+ averageHz=([0-9.]+).*/\1/p' | tail -n 1)"
  fault "lose 1"
  corvelle_poll 30 recovered_at_least 1
  fault "fail-create 3" "lose 1"
  corvelle_poll 30 recovered_at_least 2
  sleep 1.5
  mark recovered
  sleep 1.5
  average_after="$(between recovered | sed -nE 's/.*figures: currentHz=[0-9.]+ averageHz=([0-9.]+).*/\1/p' | tail -n 1)"
  stop_stream
  # Measuring again, on a stream of its own that the injector holds (see held).
  for attempt in 1 2 3; do
    stream 6
    sleep 1
    key s
    mark "continued $attempt"
    held_now=1
    held && held_now=0
    mark "stream ended $attempt"
    [ "$held_now" -eq 0 ] && break
    echo "  continuing $attempt: the injector did not hold its stream ($(stream_report))"
  done
  rate_continued="$(between "continued $attempt" "stream ended $attempt" | current_hz | tail -n +2 | median)"
  losses="$(grep -c 'graphics device lost: Present returned 0x887A0005' "$LOG")"
  second="$(grep 'graphics device recovered' "$LOG" | sed -n 2p)"
  key Escape
  corvelle_end_dashboard 15
  if [ "$held_now" -ne 0 ]; then
    skip "a lost graphics device is created again (also after failed attempts) and the test goes on" \
      "the injector did not hold its stream" "loss lines $losses, recovery lines $(recovered_count)" \
      "averageHz paused before $average_before, after $average_after; currentHz after continuing ${rate_continued:-none}" \
      "$(stream_report)"
  elif [ "$losses" -eq 2 ] && [ "$(recovered_count)" -eq 2 ] && [[ "$second" == *"recovered: 4 attempts"* ]] &&
     [ -n "$average_before" ] && [ "$average_before" = "$average_after" ] && within "$average_before" 1 100000 &&
     within "$rate_continued" 990 1010 && [ "$EXIT_CODE" = 0 ]; then
    ok "a lost graphics device is created again (also after failed attempts) and the test goes on"
  else
    not_ok "a lost graphics device is created again (also after failed attempts) and the test goes on" \
      "loss lines $losses, recovery lines $(recovered_count): $(grep 'graphics device' "$LOG" | tr '\n' '|')" \
      "averageHz paused before $average_before, after $average_after; currentHz after continuing ${rate_continued:-none}" \
      "exit code $EXIT_CODE" "$(stream_report)"
  fi
else
  not_ok "a lost graphics device is created again (also after failed attempts) and the test goes on" "$WINDOW_INFO"
fi

# 6. A device that cannot be created again: waits without spinning, then ends as a failed
# start-up does (the message box, exit code 1) after 10 s.
if start "$DEVICE_LOSS" 30; then
  # No stream meanwhile: the processor time measured is then the waiting loop's alone (the worker
  # takes a good part of a core for 1000 reports a second under Wine).
  stop_stream
  sleep 3
  fault "fail-create -1" "lose 1"
  ticks_before="$(cpu_ticks "$CORVELLE_DASHBOARD_PID")"
  started=$SECONDS
  box="$(probe dialog 30000)"
  waited=$((SECONDS - started))
  ticks=$(($(cpu_ticks "$CORVELLE_DASHBOARD_PID") - ticks_before))
  corvelle_end_dashboard 15
  stop_stream
  attempts="$(sed -nE 's/.*graphics device not recovered: ([0-9]+) attempts.*/\1/p' "$LOG")"
  # 100 ticks a second: spinning would cost about 1000 over the 10 s.
  # At most one attempt per 500 ms (20 in 10 s; a starved process makes fewer).
  if [ "$box" = "text=D3D11 设备创建失败。" ] && [ "$EXIT_CODE" = 1 ] && [ "$waited" -ge 9 ] && [ "$waited" -le 20 ] &&
     [ "${attempts:-0}" -ge 5 ] && [ "${attempts:-0}" -le 21 ] && [ "$ticks" -lt 300 ]; then
    ok "a device that cannot be created again: retried every 500 ms without spinning, then the message box and exit code 1"
  else
    not_ok "a device that cannot be created again: retried every 500 ms without spinning, then the message box and exit code 1" \
      "box '$box' after $waited s, exit code $EXIT_CODE, attempts ${attempts:-none}, processor ticks $ticks" \
      "$(grep 'graphics device' "$LOG" | tail -n 3 | tr '\n' '|')"
  fi
else
  not_ok "a device that cannot be created again: retried every 500 ms without spinning, then the message box and exit code 1" "$WINDOW_INFO"
fi

[ "$FAILED" -eq 0 ]
