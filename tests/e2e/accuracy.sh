#!/usr/bin/env bash
# The figures against exact report streams, and the reports that arrive in the background.
# corvelle-inject sends relative (0, 0) moves with SendInput at absolute deadlines: under Wine
# each one is exactly one raw-input report of Wine's mouse, whatever window is under the
# pointer, so the stream's rate is known exactly (no X event, no merging).
#   - corvelle-probe at 125 to 4000 Hz: the median current rate within 0.5 % of the injected
#     rate, the base rate within 0.5 % up to 1000 Hz; every second's backgroundShare 1 (a
#     console program never owns the foreground window)
#   - 1000 Hz with every 50th report left out: at least one abnormal interval per left-out
#     report in the interval window, the base rate 1000 Hz within 1 %
#   - the probe with --foreground: backgroundShare 0
#   - Corvelle.exe at 1000 Hz, read back from the figures lines of its diagnostic log: current
#     rate, average and base interval within 1 %
#   - the dashboard's background notice: with the system's build set to 22631 (Windows 11
#     23H2) it shows while another window is in front and leaves when the dashboard is in front
#     again; with 19045 (Windows 10) it never shows
# Needs DISPLAY and the windows build folder's prefix, as scripts/test leaves them.
set -uo pipefail

. "$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)/scripts/e2e-lib.sh"
corvelle_begin
BUILD_KEY='HKLM\SOFTWARE\Microsoft\Windows NT\CurrentVersion'
ORIGINAL_BUILD=""
TEMP_DIR=""
cleanup() {
  corvelle_cleanup
  [ -n "$TEMP_DIR" ] && rm -f "$TEMP_DIR/crvl_debug_on" "$TEMP_DIR/crvl_debug.log"
  [ -n "$ORIGINAL_BUILD" ] && set_build "$ORIGINAL_BUILD"
}
trap cleanup EXIT
trap 'exit 130' INT TERM
corvelle_use_wine || exit 1

PROBE="$CORVELLE_WIN_BUILD/corvelle-probe.exe"
INJECT="$CORVELLE_WIN_BUILD/corvelle-inject.exe"
FIGURES="$CORVELLE_ROOT/tests/e2e/figures.py"
corvelle_require "$PROBE" "$INJECT" "$CORVELLE_PROGRAM" "$CORVELLE_WINDOW_PROBE" || exit 1

# within VALUE TARGET PERCENT: |VALUE - TARGET| <= PERCENT % of TARGET.
within() {
  [ "$1" != none ] && awk -v v="$1" -v t="$2" -v p="$3" 'BEGIN { d = v - t; if (d < 0) d = -d; exit !(d <= t * p / 100) }'
}

# inject RATE SECONDS [OPTIONS...]: the stream, in the foreground; its JSON line in $WORK/inject.json.
inject() {
  local rate="$1" seconds="$2"
  shift 2
  timeout $((seconds + 30)) wine "$INJECT" --rate "$rate" --seconds "$seconds" "$@" 2>"$WORK/inject.err" |
    tr -d '\r' >"$WORK/inject.json"
}

# start_probe NAME SECONDS [OPTIONS...]: the probe in the background (PROBE_PID), output in
# $WORK/NAME.out; returns once it has listed the devices, so that it measures from then on.
start_probe() {
  local name="$1" seconds="$2" i
  shift 2
  # A retry's probe must not be taken for started by the last attempt's line.
  rm -f "$WORK/$name.out"
  wine "$PROBE" --seconds "$seconds" "$@" >"$WORK/$name.out" 2>"$WORK/$name.err" </dev/null &
  PROBE_PID=$!
  corvelle_track "$PROBE_PID"
  for ((i = 0; i < 300; i++)); do
    grep -q '"devices"' "$WORK/$name.out" 2>/dev/null && return 0
    kill -0 "$PROBE_PID" 2>/dev/null || return 1
    sleep 0.1
  done
  return 1
}

# probe_stream NAME RATE SECONDS [INJECT OPTIONS...]: the probe (with the options in
# PROBE_OPTIONS) measures a stream of SECONDS at RATE; the probe runs four seconds longer, for
# both programs' start under Wine.
PROBE_OPTIONS=()
probe_stream() {
  local name="$1" rate="$2" seconds="$3"
  shift 3
  if ! start_probe "$name" $((seconds + 4)) "${PROBE_OPTIONS[@]}"; then
    echo "the probe printed no device list: $(head -c 300 "$WORK/$name.err")" >"$WORK/$name.problem"
    corvelle_stop "$PROBE_PID"
    return 1
  fi
  inject "$rate" "$seconds" "$@"
  cp "$WORK/inject.json" "$WORK/$name.inject"
  cp "$WORK/inject.err" "$WORK/$name.inject-err"
  corvelle_wait "$PROBE_PID" 30 || corvelle_stop "$PROBE_PID"
  [ "$EXIT_CODE" = 0 ] || { echo "probe exit code $EXIT_CODE" >"$WORK/$name.problem"; return 1; }
}

figure() { python3 "$FIGURES" "$@"; }

# held NAME: the injector kept its stream (corvelle_injector_held); a run that it did not keep
# says nothing about the measurement.
held() { corvelle_injector_held "$WORK/$1"; }

# measure NAME RATE SECONDS [INJECT OPTIONS...]: probe_stream until the injector holds its
# stream, at most twice. Sets ATTEMPTS; returns 1 if the probe failed.
measure() {
  local name="$1"
  for ATTEMPTS in 1 2; do
    probe_stream "$@" || return 1
    held "$name" && return 0
    echo "  $name: the injector did not hold its stream ($(tr -d '\n' <"$WORK/$name.inject-err"); load $(cut -d' ' -f1-3 /proc/loadavg))"
  done
  return 0
}

# stream NAME: the injector's lines, for a failure's details.
stream() { echo "injector ($ATTEMPTS attempts): $(cat "$WORK/$1.inject") $(tr -d '\n' <"$WORK/$1.inject-err")"; }

# --- the injector's command line ------------------------------------------------------------

wine "$INJECT" --rate 9000 --seconds 1 >"$WORK/bad.out" 2>"$WORK/bad.err"
rc=$?
if [ "$rc" -eq 2 ] && grep -q '^usage: corvelle-inject' "$WORK/bad.err" && [ ! -s "$WORK/bad.out" ]; then
  ok "inject-bad-arguments"
else
  not_ok "inject-bad-arguments" "exit code $rc" "stderr: $(head -c 300 "$WORK/bad.err")"
fi

# --- the probe against exact streams --------------------------------------------------------

# Wine queues raw input only while some window is in the foreground: once the last one has
# gone (a --foreground probe that ended, a dashboard that quit), no program receives a report.
# Another program's window stays in front while the probe measures, as when a user runs it.
corvelle_start_front_window 900 || echo "  no window came to the front: $(cat "$WORK/front.out")"

ACCURACY_SECONDS=6
for rate in 125 500 1000 2000 4000; do
  name="probe-accuracy-${rate}hz"
  if ! measure "$name" "$rate" "$ACCURACY_SECONDS"; then
    not_ok "$name" "$(cat "$WORK/$name.problem")"
    continue
  fi
  hz="$(figure probe "$WORK/$name.out" currentHz)"
  base="$(figure probe "$WORK/$name.out" baseRateHz)"
  share="$(figure probe "$WORK/$name.out" backgroundShare)"
  sent="$(grep -o '"sent":[0-9]*' "$WORK/$name.inject" | cut -d: -f2)"
  base_ok=1
  if [ "$rate" -le 1000 ]; then within "$base" "$rate" 0.5 || base_ok=0; fi
  if ! held "$name"; then
    skip "$name" "the injector did not hold its stream" "$(stream "$name")"
  elif [ "${sent:-0}" -eq $((rate * ACCURACY_SECONDS)) ] && within "$hz" "$rate" 0.5 &&
     [ "$base_ok" -eq 1 ] && [ "$share" = "1.000" ]; then
    ok "$name"
  else
    not_ok "$name" "median currentHz $hz, baseRateHz $base (want $rate +- 0.5 %), backgroundShare $share (want 1)" \
      "$(stream "$name")"
  fi
  echo "  $rate Hz injected: probe median currentHz $hz, baseRateHz $base; $(stream "$name"); load $(cut -d' ' -f1 /proc/loadavg)"
done

# --- a mouse that misses reports --------------------------------------------------------------

# Every 50th report left out: each gap is one interval of two periods, above 1.5 times the base
# interval. The interval window holds the last 4096 plausible intervals, 49 to a gap.
name="probe-skip-every-50"
if measure "$name" 1000 8 --skip-every 50; then
  read -r abnormal before <<<"$(figure probe-line "$WORK/$name.out" abnormalCount)"
  base="$(figure probe "$WORK/$name.out" baseRateHz)"
  skipped="$(grep -o '"skipped":[0-9]*' "$WORK/$name.inject" | cut -d: -f2)"
  expected=$((4096 / 49))
  # The window is full only after about 4.2 s of the stream.
  if ! held "$name"; then
    skip "$name" "the injector did not hold its stream" "$(stream "$name")"
  elif [ "$before" -ge 5 ] && [ "$abnormal" != none ] && [ "$abnormal" -ge "$expected" ] &&
     [ "${skipped:-0}" -eq 160 ] && within "$base" 1000 1; then
    ok "$name"
  else
    not_ok "$name" "abnormalCount $abnormal after $before full seconds (want >= $expected, 5 s)," \
      "baseRateHz $base (want 1000 +- 1 %)" "$(stream "$name")"
  fi
  echo "  1000 Hz, every 50th left out: abnormalCount $abnormal (>= $expected), baseRateHz $base; $(stream "$name")"
else
  not_ok "$name" "$(cat "$WORK/$name.problem")"
fi

# --- reports in the background -----------------------------------------------------------------

# The build the program reads, set in the prefix's registry (Wine reports an older Windows).
get_build() {
  wine reg query "$BUILD_KEY" /v CurrentBuildNumber 2>/dev/null | tr -d '\r' |
    sed -n 's/.*CurrentBuildNumber[[:space:]]*REG_SZ[[:space:]]*\([0-9]*\).*/\1/p'
}
set_build() { wine reg add "$BUILD_KEY" /v CurrentBuildNumber /d "$1" /f >/dev/null 2>&1; }

ORIGINAL_BUILD="$(get_build)"

# The probe warns at its start on Windows 11 22H2 and later, unless it measures in front.
warns() { wine "$PROBE" --seconds 1 "$@" 2>&1 >/dev/null </dev/null | tr -d '\r' | grep -c '^warning: Windows 11 (22H2 and later) coalesces'; }
set_build 22631
on_11="$(warns)"
in_front="$(warns --foreground)"
set_build 19045
on_10="$(warns)"
if [ "$on_11" -eq 1 ] && [ "$in_front" -eq 0 ] && [ "$on_10" -eq 0 ]; then
  ok "probe-background-warning"
else
  not_ok "probe-background-warning" "warning lines: $on_11 on build 22631, $in_front with --foreground, $on_10 on build 19045"
fi


name="probe-foreground"
PROBE_OPTIONS=(--foreground)
if probe_stream "$name" 500 4; then
  # Every second with reports: all of them in the foreground.
  shares="$(figure shares "$WORK/$name.out")"
  if [[ "$shares" =~ ^0(,0)+$ ]] && ! grep -q warning "$WORK/$name.err"; then
    ok "$name"
  else
    not_ok "$name" "backgroundShare of the seconds with reports: '$shares' (want 0 in at least two)" \
      "stderr: $(cat "$WORK/$name.err")"
  fi
else
  not_ok "$name" "$(cat "$WORK/$name.problem")"
fi
PROBE_OPTIONS=()
corvelle_stop "$FRONT_PID"

# --- the dashboard ----------------------------------------------------------------------------

TEMP_DIR="$(winepath -u "$(wine cmd /c echo %TEMP% 2>/dev/null | tr -d '\r')" 2>/dev/null)"
TEMP_DIR="${TEMP_DIR%/}"
LOG="$TEMP_DIR/crvl_debug.log"
if [ -z "$TEMP_DIR" ] || [ ! -d "$TEMP_DIR" ]; then
  not_ok "dashboard-accuracy-1000hz" "no Temp folder in $WINEPREFIX"
  exit 1
fi

# The notice panel's border in the band below the header, where the panel goes (its outline is
# over 1000 pixels long).
notice_pixels() { corvelle_count_colour "$1" 0 60 $((CW - 420)) 120 "$NOTICE_BORDER" 10; }


# watch_notice NAME SECONDS PREDICATE: a 1000 Hz stream of SECONDS in the background; screenshots
# NAME until PREDICATE NAME holds (10 s at most); NOTICE_PIXELS of the last one.
watch_notice() {
  corvelle_start_injector 1000 "$2"
  sleep 1.5
  corvelle_poll 10 "$3" "$1"
  NOTICE_PIXELS="$(notice_pixels "$1")"
  corvelle_wait "$CORVELLE_INJECTOR_PID" 30 || corvelle_stop_injector
}
shown() { corvelle_shot "$1"; [ "$(notice_pixels "$1")" -ge 400 ]; }
gone() { corvelle_shot "$1"; [ "$(notice_pixels "$1")" -lt 50 ]; }
# The state has changed once the log says so; the screenshot comes after that line.
background_logged() { grep -q "background: on, " "$LOG" && corvelle_shot "$1"; }

# dashboard_session BUILD: starts the dashboard with the log on and the build set; S starts
# the test.
dashboard_session() {
  set_build "$1"
  rm -f "$LOG"
  touch "$TEMP_DIR/crvl_debug_on"
  corvelle_start_dashboard "$WORK/dashboard.err" || return 1
  # The keys go to the active window: make sure it is the dashboard.
  wine "$CORVELLE_WINDOW_PROBE" activate >/dev/null 2>&1
  xdotool key s
}

# end_session NAME: quits the dashboard (in front again first) and keeps its log.
end_session() {
  corvelle_stop "${FRONT_PID:-}"
  wine "$CORVELLE_WINDOW_PROBE" activate >/dev/null 2>&1
  corvelle_quit_dashboard || corvelle_stop "$CORVELLE_DASHBOARD_PID"
  cp "$LOG" "$WORK/$1.log" 2>/dev/null
}

# 1. Build 22631: the figures at 1000 Hz in front; the notice behind another window; gone
#    once the dashboard is in front again.
if dashboard_session 22631; then
  for ATTEMPTS in 1 2; do
    mark="$(wc -l <"$LOG")"
    # A later attempt starts the figures afresh.
    [ "$ATTEMPTS" -gt 1 ] && xdotool key r
    inject 1000 7
    cp "$WORK/inject.json" "$WORK/dashboard.inject"
    cp "$WORK/inject.err" "$WORK/dashboard.inject-err"
    tail -n +$((mark + 1)) "$LOG" >"$WORK/dashboard-stream.log"
    held dashboard && break
    echo "  dashboard: the injector did not hold its stream ($(tr -d '\n' <"$WORK/dashboard.inject-err"); load $(cut -d' ' -f1-3 /proc/loadavg))"
  done
  current="$(figure log "$WORK/dashboard-stream.log" currentHz)"
  average="$(figure log "$WORK/dashboard-stream.log" averageHz)"
  interval="$(figure log "$WORK/dashboard-stream.log" medianIntervalUs)"
  if ! held dashboard; then
    skip "dashboard-accuracy-1000hz" "the injector did not hold its stream" "$(stream dashboard)"
  elif within "$current" 1000 1 && within "$average" 1000 1 && within "$interval" 1000 1 &&
     ! grep -q "background: on" "$LOG"; then
    ok "dashboard-accuracy-1000hz"
  else
    not_ok "dashboard-accuracy-1000hz" "current $current Hz, average $average Hz, base interval $interval us (want 1000 +- 1 %)" \
      "$(stream dashboard)" "$(grep -E 'figures|background' "$WORK/dashboard-stream.log" | tail -n 8)"
  fi
  echo "  1000 Hz injected: dashboard current $current Hz, average $average Hz, base interval $interval us; $(stream dashboard); load $(cut -d' ' -f1 /proc/loadavg)"

  corvelle_shot front-before
  before="$(notice_pixels front-before)"
  if corvelle_start_front_window 30; then
    watch_notice behind 4 shown
    if [ "$before" -lt 50 ] && [ "$NOTICE_PIXELS" -ge 400 ] && grep -q "background: on, .* notice shown" "$LOG"; then
      ok "dashboard-background-notice-on-windows-11"
    else
      not_ok "dashboard-background-notice-on-windows-11" "notice pixels: $before in front, $NOTICE_PIXELS behind" \
        "$(grep background "$LOG")"
    fi

    wine "$CORVELLE_WINDOW_PROBE" activate >/dev/null 2>&1
    watch_notice again 8 gone
    if [ "$NOTICE_PIXELS" -lt 50 ] && grep -q "background: off, " "$LOG"; then
      ok "dashboard-background-notice-leaves-in-front"
    else
      not_ok "dashboard-background-notice-leaves-in-front" "notice pixels $NOTICE_PIXELS in front again" \
        "$(grep background "$LOG")"
    fi
  else
    not_ok "dashboard-background-notice-on-windows-11" "the other window did not come to the front: $(cat "$WORK/front.out")"
  fi
  end_session windows-11
else
  not_ok "dashboard-accuracy-1000hz" "$WINDOW_INFO" "$(cat "$WORK/dashboard.err")"
fi

# 2. Build 19045: Windows 10 does not coalesce background reports, so there is no notice.
if dashboard_session 19045 && corvelle_start_front_window 10; then
  watch_notice windows-10 4 background_logged
  if [ "$NOTICE_PIXELS" -lt 50 ] && grep -q "background: on, .* notice not shown" "$LOG"; then
    ok "dashboard-no-background-notice-on-windows-10"
  else
    not_ok "dashboard-no-background-notice-on-windows-10" "notice pixels $NOTICE_PIXELS" "$(grep background "$LOG")"
  fi
  end_session windows-10
else
  not_ok "dashboard-no-background-notice-on-windows-10" "${WINDOW_INFO:-} $(cat "$WORK/front.out" 2>/dev/null)"
fi

[ "$FAILED" -eq 0 ]
