#!/usr/bin/env bash
# End-to-end checks of Corvelle.exe under Wine: the window, the keys, a live 1000 Hz
# measurement through the real raw-input stack (corvelle-inject's exact stream), quitting, the
# diagnostic log and the missing-font fallback. Colours are read from screenshots of the X
# screen, in regions of the dashboard measured from the window's client origin.
#
# Needs DISPLAY (an X server with the Wine virtual desktop) and the build folders' prefix
# prepared, as scripts/test leaves them (see scripts/e2e-lib.sh for the folders). Prints
# "ok NAME" / "not ok NAME" per case; exits non-zero if any failed.
set -uo pipefail

. "$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)/scripts/e2e-lib.sh"
corvelle_begin
FONTS_REMOVED=0
cleanup() {
  corvelle_cleanup
  [ "$FONTS_REMOVED" -eq 1 ] && corvelle_install_fonts
}
trap cleanup EXIT
trap 'exit 130' INT TERM
corvelle_use_wine || exit 1
corvelle_require "$CORVELLE_PROGRAM" "$CORVELLE_WINDOW_PROBE" "$CORVELLE_INJECTOR" "$CORVELLE_LAYOUT" \
  "$CORVELLE_WIN_BUILD/version.txt" || exit 1
# "v<version> (<date>)", as the build made it from the project's version.
VERSION_TEXT="$(cat "$CORVELLE_WIN_BUILD/version.txt")"

# Regions of the dashboard (no notice shown) and its colours, as corvelle-layout gives them
# for the window's client size (see corvelle_find_window).
status_good() { corvelle_count_colour "$1" $STATUS "$GOOD"; }
status_warn() { corvelle_count_colour "$1" $STATUS "$WARN"; }
number_good() { corvelle_count_colour "$1" $CURRENT_RATE_DIGITS "$GOOD"; }
# Width of the big number alone: "1000" fills its four-digit slot, "0" is about 45 px wide.
number_width() { corvelle_extent "$1" $CURRENT_RATE_DIGITS 110; }
# The rate curve in the history chart's plot, clear of the zero line, where a rate of 0 draws
# it with its glow (the bottom 9 rows).
history_curve() {
  local x y w h
  read -r x y w h <<<"$HISTORY_PLOT"
  corvelle_count_colour "$1" "$x" "$y" "$w" $((h - 9)) "$ACCENT" 30
}
# The value of the "最高" card (HeadingFont 30, white); "0" is about 17 px wide.
maximum_width() { corvelle_extent "$1" $HIGHEST_VALUE 200; }
# Text in the device selector's frame, left of its arrow button (as wide as the frame is high).
selector_width() {
  local x y w h
  read -r x y w h <<<"$DEVICE_SELECTOR"
  corvelle_extent "$1" "$x" "$y" $((w - h)) "$h" 150
}

# start_program [STDERR_FILE]: starts Corvelle.exe with the pointer pad, its window found and
# its first frame drawn (see corvelle_start_dashboard).
start_program() { corvelle_start_dashboard "${1:-$WORK/stderr.txt}"; }

# --- cases --------------------------------------------------------------------------------

# 1. A measurement session: window, start, 1000 Hz, pause, reset, continue, Escape.
if start_program; then
  read -r DESK_W DESK_H < <(xdpyinfo | sed -n 's/.*dimensions: *\([0-9]*\)x\([0-9]*\) pixels.*/\1 \2/p')
  IFS=, read -r WL WT WR WB <<<"$(sed -E 's/.*window=([-0-9,]+).*/\1/' <<<"$WINDOW_INFO")"
  IFS=, read -r AL AT AR AB <<<"$(sed -E 's/.*workarea=([-0-9,]+).*/\1/' <<<"$WINDOW_INFO")"
  if grep -q 'zoomed=1' <<<"$WINDOW_INFO" && [ "$WL" -le "$AL" ] && [ "$WT" -le "$AT" ] &&
     [ "$WR" -ge "$AR" ] && [ "$WB" -ge "$AB" ] && [ "$AR" -eq "$DESK_W" ] && [ "$AB" -eq "$DESK_H" ]; then
    ok "window opens maximised on the virtual desktop"
  else
    not_ok "window opens maximised on the virtual desktop" "$WINDOW_INFO" "desktop ${DESK_W}x${DESK_H}"
  fi

  xdotool key s
  corvelle_start_injector 1000 8
  # Screenshots cost CPU that the measurement needs: look only once the rate has settled.
  sleep 3
  live() { corvelle_shot live; [ "$(status_good live)" -ge 8 ] && [ "$(number_good live)" -ge 300 ]; }
  if corvelle_poll 8 live; then
    ok "S and 1000 Hz motion turn the status and the current rate Good"
  else
    not_ok "S and 1000 Hz motion turn the status and the current rate Good" \
      "status Good pixels $(status_good live), number Good pixels $(number_good live)"
  fi
  # Wine's mouse is "The Wine Project Wine HID mouse [USB]", far wider than the 128 px of
  # "未检测到鼠标设备" that an empty selector shows.
  width="$(selector_width live)"
  if [ "$width" -gt 170 ]; then
    ok "the device selector shows Wine's mouse"
  else
    not_ok "the device selector shows Wine's mouse" "selector text width $width px"
  fi
  corvelle_stop_injector

  # Thousands of queued reports may still be ahead of the key under load: allow time.
  xdotool key p
  paused() { corvelle_shot paused; [ "$(status_warn paused)" -ge 8 ] && [ "$(status_good paused)" -eq 0 ]; }
  if corvelle_poll 10 paused; then
    ok "P turns the status Warn"
  else
    not_ok "P turns the status Warn" "Warn $(status_warn paused), Good $(status_good paused)"
  fi

  before_max="$(maximum_width paused)"
  before_curve="$(history_curve paused)"
  xdotool key r
  cleared() { corvelle_shot reset; [ "$(maximum_width reset)" -lt 30 ] && [ "$(history_curve reset)" -lt 20 ] && [ "$(number_width reset)" -lt 80 ]; }
  if [ "$before_max" -ge 30 ] && [ "$before_curve" -ge 100 ] && corvelle_poll 10 cleared &&
     [ "$(status_warn reset)" -ge 8 ]; then
    ok "R while paused returns the figures to 0 and stays paused"
  else
    not_ok "R while paused returns the figures to 0 and stays paused" \
      "before: maximum width $before_max, curve $before_curve" \
      "after: $(corvelle_shot reset; echo "maximum width $(maximum_width reset), curve $(history_curve reset), number width $(number_width reset), Warn $(status_warn reset)")"
  fi

  # Continuing: the status is Good again and reports reach the engine again (the curve rises
  # from the zero line the reset left).
  xdotool key s
  corvelle_start_injector 1000 6
  sleep 2
  continued() { corvelle_shot continued; [ "$(status_good continued)" -ge 8 ] && [ "$(history_curve continued)" -ge 100 ]; }
  if corvelle_poll 8 continued; then
    ok "S continues the paused test"
  else
    not_ok "S continues the paused test" "status Good $(status_good continued), curve $(history_curve continued)"
  fi
  corvelle_stop_injector

  if corvelle_quit_dashboard && [ "$EXIT_CODE" = 0 ] && [ -z "$(corvelle_leftovers)" ]; then
    ok "Escape quits with exit code 0 and leaves nothing running"
  else
    not_ok "Escape quits with exit code 0 and leaves nothing running" "exit code $EXIT_CODE" "$(corvelle_leftovers)"
  fi
else
  not_ok "window opens maximised on the virtual desktop" "$WINDOW_INFO" "$(cat "$WORK/stderr.txt")"
fi

# 2. The title bar's close button.
if start_program; then
  read -r BX BY < <(wine "$CORVELLE_WINDOW_PROBE" closebutton 2>/dev/null | tr -d '\r')
  if [ -n "${BY:-}" ]; then
    xdotool mousemove "$BX" "$BY" click 1
  fi
  if [ -n "${BY:-}" ] && corvelle_end_dashboard 15 && [ "$EXIT_CODE" = 0 ] && [ -z "$(corvelle_leftovers)" ]; then
    ok "the close button quits with exit code 0 and leaves nothing running"
  else
    not_ok "the close button quits with exit code 0 and leaves nothing running" \
      "close button at '${BX:-} ${BY:-}', exit code ${EXIT_CODE:-none}" "$(corvelle_leftovers)"
    [ -n "$CORVELLE_DASHBOARD_PID" ] && corvelle_quit_dashboard
  fi
else
  not_ok "the close button quits with exit code 0 and leaves nothing running" "$WINDOW_INFO"
fi

# 3. The diagnostic log, switched on by the marker in the Wine user's temporary folder.
# Where this Wine version puts the user's TEMP, as the program sees it.
TEMP_DIR="$(winepath -u "$(wine cmd /c echo %TEMP% 2>/dev/null | tr -d '\r')" 2>/dev/null)"
TEMP_DIR="${TEMP_DIR%/}"
[ -d "$TEMP_DIR" ] || TEMP_DIR=""
LOG="$TEMP_DIR/crvl_debug.log"
if [ -n "$TEMP_DIR" ]; then
  rm -f "$LOG"
  touch "$TEMP_DIR/crvl_debug_on"
  if start_program; then
    xdotool key s
    corvelle_start_injector 1000 3
    sleep 3.5
    corvelle_stop_injector
    corvelle_quit_dashboard
  fi
  rm -f "$TEMP_DIR/crvl_debug_on"
  if [ -f "$LOG" ] &&
     python3 "$CORVELLE_ROOT/tests/e2e/check_debug_log.py" "$LOG" "启动: $VERSION_TEXT 权限=NotRequired dpiScale=1.00"; then
    ok "the marker file switches on the diagnostic log"
  else
    not_ok "the marker file switches on the diagnostic log" "log: $LOG" "$(head -n 5 "$LOG" 2>/dev/null)"
  fi
  rm -f "$LOG"
else
  not_ok "the marker file switches on the diagnostic log" "no Temp folder in $WINEPREFIX/drive_c/users"
fi

# 4. No Chinese font in the prefix: the library's own font, and a message on standard error.
corvelle_remove_fonts
FONTS_REMOVED=1
if start_program "$WORK/fonts.err"; then
  drawn="$(corvelle_count_colour frame 0 0 200 10 "$BACKGROUND" 2)"
  corvelle_quit_dashboard
  if [ "$EXIT_CODE" = 0 ] && [ "$drawn" -gt 1000 ] && grep -qF "[dashboard] 未找到 CJK 字体" "$WORK/fonts.err"; then
    ok "without a Chinese font the program runs and says so on standard error"
  else
    not_ok "without a Chinese font the program runs and says so on standard error" \
      "exit code $EXIT_CODE, background pixels $drawn" "stderr: $(cat "$WORK/fonts.err")"
  fi
else
  not_ok "without a Chinese font the program runs and says so on standard error" "$WINDOW_INFO" "$(cat "$WORK/fonts.err")"
fi
corvelle_install_fonts
FONTS_REMOVED=0

[ "$FAILED" -eq 0 ]
