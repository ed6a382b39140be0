#!/usr/bin/env bash
# End-to-end checks of Corvelle.exe under Wine: the window, the keys, a live 1000 Hz
# measurement through the real raw-input stack (XTest pointer motion), quitting, the
# diagnostic log and the missing-font fallback. Colours are read from screenshots of the X
# screen, in regions of the dashboard measured from the window's client origin.
#
# Needs (exported by scripts/test): CORVELLE_ROOT, CORVELLE_WIN_BUILD, CORVELLE_HOST_BUILD,
# DISPLAY (an X server with the Wine virtual desktop), WINEPREFIX (prepared, wineserver
# running). Prints "ok NAME" / "not ok NAME" per case; exits non-zero if any failed.
set -uo pipefail

ROOT="${CORVELLE_ROOT:?}"
WIN_BUILD="${CORVELLE_WIN_BUILD:?}"
HOST_BUILD="${CORVELLE_HOST_BUILD:?}"
: "${DISPLAY:?}" "${WINEPREFIX:?}"
export WINEDEBUG=-all

PROGRAM="$WIN_BUILD/Corvelle.exe"
PROBE="$WIN_BUILD/corvelle-window-probe.exe"
MOVER="$HOST_BUILD/corvelle-pointer-mover"
. "$ROOT/scripts/wine-env.sh"

WORK="$(mktemp -d)"
FAILED=0
PROGRAM_PID=""
MOVER_PID=""
FONTS_REMOVED=0

# Palette colours the checks look for (R G B).
GOOD="46 214 110"
WARN="255 186 56"
ACCENT="0 195 255"
BACKGROUND="14 15 17"

cleanup() {
  stop_mover
  corvelle_stop_pointer_pad
  if [ -n "$PROGRAM_PID" ]; then
    kill "$PROGRAM_PID" 2>/dev/null
    wait "$PROGRAM_PID" 2>/dev/null
  fi
  [ "$FONTS_REMOVED" -eq 1 ] && corvelle_install_fonts
  if [ -n "${CORVELLE_E2E_KEEP:-}" ]; then echo "screenshots kept in $WORK"; else rm -rf "$WORK"; fi
}
trap cleanup EXIT
trap 'exit 130' INT TERM

ok() { echo "ok $1"; }
not_ok() { echo "not ok $1"; shift; for line in "$@"; do echo "  $line"; done; FAILED=1; }

# --- pixels -------------------------------------------------------------------------------

cat >"$WORK/pixels.py" <<'EOF'
# pixels.py FILE.ppm MODE ARGS: reads a binary PPM (one cropped region) and prints a number.
#   count R G B TOL   pixels within TOL of the colour in every channel
#   extent MIN        width in columns between the first and last column holding a pixel
#                     whose brightest channel is at least MIN (0 when none)
import sys

def read_ppm(path):
    data = open(path, "rb").read()
    fields, pos = [], 0
    while len(fields) < 4:
        while data[pos:pos + 1].isspace():
            pos += 1
        if data[pos:pos + 1] == b"#":
            pos = data.index(b"\n", pos)
            continue
        end = pos
        while not data[end:end + 1].isspace():
            end += 1
        fields.append(data[pos:end])
        pos = end
    width, height = int(fields[1]), int(fields[2])
    return width, height, data[pos + 1:]

width, height, px = read_ppm(sys.argv[1])
mode = sys.argv[2]
if mode == "count":
    r, g, b, tol = (int(v) for v in sys.argv[3:7])
    n = 0
    for i in range(0, width * height * 3, 3):
        if abs(px[i] - r) <= tol and abs(px[i + 1] - g) <= tol and abs(px[i + 2] - b) <= tol:
            n += 1
    print(n)
elif mode == "extent":
    low = int(sys.argv[3])
    cols = [x for x in range(width)
            if any(max(px[(y * width + x) * 3:(y * width + x) * 3 + 3]) >= low for y in range(height))]
    print(cols[-1] - cols[0] + 1 if cols else 0)
EOF

# shot NAME: a screenshot of the whole X screen.
shot() { import -window root "png:$WORK/$1.png" 2>/dev/null; }

# region NAME X Y W H: crops a screenshot to a region given in client coordinates.
region() {
  convert "$WORK/$1.png" -crop "${4}x${5}+$((CX + $2))+$((CY + $3))" +repage "ppm:$WORK/region.ppm"
}
count_colour() {  # NAME X Y W H "R G B" [TOL]
  region "$1" "$2" "$3" "$4" "$5" && python3 "$WORK/pixels.py" "$WORK/region.ppm" count $6 "${7:-24}"
}
extent() {  # NAME X Y W H MIN
  region "$1" "$2" "$3" "$4" "$5" && python3 "$WORK/pixels.py" "$WORK/region.ppm" extent "$6"
}

# Regions of the dashboard (no notice shown), from its layout: client width CW, height CH;
# the left column is LW = CW - 396 wide, the history card CHC high.
layout() {
  LW=$((CW - 396))
  CHC=$((CH - 150 - 304)); [ "$CHC" -lt 120 ] && CHC=120
}
status_good() { count_colour "$1" 90 14 260 36 "$GOOD"; }
status_warn() { count_colour "$1" 90 14 260 36 "$WARN"; }
number_good() { count_colour "$1" 20 100 "$LW" 100 "$GOOD"; }
# Width of the big number alone: it is centred at 20 + LW / 2 within a four-digit block,
# "Hz" starts about 80 px right of that centre; "1000" is about 200 px wide, "0" about 45.
number_width() { extent "$1" 20 110 $((LW / 2 + 70)) 80 110; }
# The rate curve in the history chart's plot, above its zero line.
history_curve() { count_colour "$1" 80 295 $((LW - 80)) $((CHC - 80)) "$ACCENT" 30; }
# The value of the "最高" card (HeadingFont 30, white); "0" is about 17 px wide.
maximum_width() { extent "$1" 30 $((266 + CHC + 50)) $(((LW - 24) / 3 - 40)) 40 200; }
# Text in the device selector's frame.
selector_width() { extent "$1" $((CW - 316)) 24 270 30 150; }

# --- the program --------------------------------------------------------------------------

# start_program [STDERR_FILE]: starts Corvelle.exe and waits for its window; sets CX, CY
# (client origin on the X screen, the Wine desktop fills it from 0,0), CW, CH and WINDOW_INFO.
start_program() {
  local err="${1:-$WORK/stderr.txt}" info
  corvelle_start_dashboard "$PROGRAM" >/dev/null 2>"$err"
  PROGRAM_PID=$CORVELLE_DASHBOARD_PID
  if ! info="$(wine "$PROBE" find 30000 2>/dev/null | tr -d '\r')"; then
    WINDOW_INFO="no window within 30 s"
    return 1
  fi
  WINDOW_INFO="$info"
  local client
  client="$(sed -E 's/.*client=([-0-9,]+).*/\1/' <<<"$info")"
  IFS=, read -r CX CY CR CB <<<"$client"
  CW=$((CR - CX))
  CH=$((CB - CY))
  layout
  wait_for_frame || return 1
  # The pointer moves over a small pad in the client area's bottom-right corner, clear of
  # every control (see corvelle_start_pointer_pad).
  corvelle_stop_pointer_pad
  corvelle_start_pointer_pad "$PROBE" $((CR - PAD_SIZE)) $((CB - PAD_SIZE)) "$PAD_SIZE" 600
}
PAD_SIZE=16

# The first frame has been presented once the dashboard's background covers the client area.
wait_for_frame() {
  local i
  for i in $(seq 1 100); do
    shot frame
    [ "$(count_colour frame 0 0 200 10 "$BACKGROUND" 2)" -gt 1000 ] && return 0
    sleep 0.1
  done
  return 1
}

# finish_program SECONDS: waits for the program to end; sets EXIT_CODE (or "timeout").
finish_program() {
  local deadline=$((SECONDS + $1))
  while kill -0 "$PROGRAM_PID" 2>/dev/null; do
    if [ "$SECONDS" -ge "$deadline" ]; then
      EXIT_CODE=timeout
      return 1
    fi
    sleep 0.1
  done
  wait "$PROGRAM_PID"
  EXIT_CODE=$?
  PROGRAM_PID=""
  corvelle_stop_pointer_pad
}

# Processes of this prefix still running Corvelle.exe (the worker is a thread, so the process
# is everything that could be left).
leftovers() {
  local p cmd
  for p in /proc/[0-9]*; do
    cmd="$( { tr '\0' ' ' <"$p/cmdline"; } 2>/dev/null)"
    case "${cmd,,}" in
      *corvelle.exe*)
        { tr '\0' '\n' <"$p/environ"; } 2>/dev/null | grep -qxF "WINEPREFIX=$WINEPREFIX" && echo "${p#/proc/}: $cmd" ;;
    esac
  done
}

# Keys go to the Wine desktop, which passes them to the active window.
key() { xdotool key "$1"; }

# move_pointer SECONDS: the XTest mover at 1000 Hz in the background.
move_pointer() {
  "$MOVER" move --rate 1000 --seconds "$1" --x $((CR - PAD_SIZE / 2)) --y $((CB - PAD_SIZE / 2)) >/dev/null 2>&1 &
  MOVER_PID=$!
}
stop_mover() {
  if [ -n "$MOVER_PID" ]; then
    kill "$MOVER_PID" 2>/dev/null
    wait "$MOVER_PID" 2>/dev/null
    MOVER_PID=""
  fi
}

# poll SECONDS COMMAND...: runs COMMAND every 0.2 s until it succeeds.
poll() {
  local deadline=$((SECONDS + $1))
  shift
  until "$@"; do
    [ "$SECONDS" -ge "$deadline" ] && return 1
    sleep 0.2
  done
}

quit_with_escape() {
  key Escape
  finish_program 15
}

# --- cases --------------------------------------------------------------------------------

for tool in "$PROGRAM" "$PROBE" "$MOVER"; do
  [ -x "$tool" ] || [ -f "$tool" ] || { echo "missing $tool (build the windows and host presets)"; exit 1; }
done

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

  key s
  move_pointer 8
  # Screenshots cost CPU that the measurement needs: look only once the rate has settled.
  sleep 3
  live() { shot live; [ "$(status_good live)" -ge 8 ] && [ "$(number_good live)" -ge 300 ]; }
  if poll 8 live; then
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
  cp "$WORK/live.png" "$WORK/keep-live.png"
  stop_mover

  # Thousands of queued motion events may still be ahead of the key under load: allow time.
  key p
  paused() { shot paused; [ "$(status_warn paused)" -ge 8 ] && [ "$(status_good paused)" -eq 0 ]; }
  if poll 10 paused; then
    ok "P turns the status Warn"
  else
    not_ok "P turns the status Warn" "Warn $(status_warn paused), Good $(status_good paused)"
  fi

  before_max="$(maximum_width paused)"
  before_curve="$(history_curve paused)"
  key r
  cleared() { shot reset; [ "$(maximum_width reset)" -lt 30 ] && [ "$(history_curve reset)" -lt 20 ] && [ "$(number_width reset)" -lt 80 ]; }
  if [ "$before_max" -ge 30 ] && [ "$before_curve" -ge 100 ] && poll 10 cleared &&
     [ "$(status_warn reset)" -ge 8 ]; then
    ok "R while paused returns the figures to 0 and stays paused"
  else
    not_ok "R while paused returns the figures to 0 and stays paused" \
      "before: maximum width $before_max, curve $before_curve" \
      "after: $(shot reset; echo "maximum width $(maximum_width reset), curve $(history_curve reset), number width $(number_width reset), Warn $(status_warn reset)")"
  fi

  # Continuing: the status is Good again and reports reach the engine again (the curve rises
  # from the zero line the reset left).
  key s
  move_pointer 6
  sleep 2
  continued() { shot continued; [ "$(status_good continued)" -ge 8 ] && [ "$(history_curve continued)" -ge 100 ]; }
  if poll 8 continued; then
    ok "S continues the paused test"
  else
    not_ok "S continues the paused test" "status Good $(status_good continued), curve $(history_curve continued)"
  fi
  stop_mover

  if quit_with_escape && [ "$EXIT_CODE" = 0 ] && [ -z "$(leftovers)" ]; then
    ok "Escape quits with exit code 0 and leaves nothing running"
  else
    not_ok "Escape quits with exit code 0 and leaves nothing running" "exit code $EXIT_CODE" "$(leftovers)"
  fi
else
  not_ok "window opens maximised on the virtual desktop" "$WINDOW_INFO" "$(cat "$WORK/stderr.txt")"
fi

# 2. The title bar's close button.
if start_program; then
  read -r BX BY < <(wine "$PROBE" closebutton 2>/dev/null | tr -d '\r')
  if [ -n "${BY:-}" ]; then
    xdotool mousemove "$BX" "$BY" click 1
  fi
  if [ -n "${BY:-}" ] && finish_program 15 && [ "$EXIT_CODE" = 0 ] && [ -z "$(leftovers)" ]; then
    ok "the close button quits with exit code 0 and leaves nothing running"
  else
    not_ok "the close button quits with exit code 0 and leaves nothing running" \
      "close button at '${BX:-} ${BY:-}', exit code ${EXIT_CODE:-none}" "$(leftovers)"
    [ -n "$PROGRAM_PID" ] && quit_with_escape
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
    key s
    move_pointer 3
    sleep 3.5
    stop_mover
    quit_with_escape
  fi
  rm -f "$TEMP_DIR/crvl_debug_on"
  if [ -f "$LOG" ] && python3 - "$LOG" <<'EOF'
import re, sys
# The frame-rate line is checked only at a device-list refresh (every 0.5 s of GUI time), so
# two lines lie 1.0 to 1.5 s apart plus up to one frame interval.
lines = open(sys.argv[1], encoding="utf-8", errors="replace").read().splitlines()
stamp = re.compile(r"^\[ *([0-9]+\.[0-9]{3})\] (.*)$")
parsed = [stamp.match(l) for l in lines]
problems = []
if not parsed or parsed[0] is None:
    problems.append("no stamped first line")
else:
    first = parsed[0]
    if first.group(2) != "启动: v1.0.1 (2026-10-09) 权限=NotRequired dpiScale=1.00":
        problems.append("first line is %r" % first.group(2))
    if float(first.group(1)) > 5.0:
        problems.append("first stamp %s ms" % first.group(1))
fps = [(float(m.group(1)), float(m.group(2)[4:])) for m in parsed
       if m and re.fullmatch(r"fps=[0-9]+\.[0-9]", m.group(2))]
if len(fps) < 3:
    problems.append("%d fps lines" % len(fps))
for (a, _), (b, rate) in zip(fps, fps[1:]):
    frame_ms = 1000.0 / max(rate, 1.0)
    if b - a < 995.0 or b - a > 1500.0 + frame_ms + 50.0:
        problems.append("fps lines %.0f ms apart at %.1f frames/s" % (b - a, rate))
if not any(m and m.group(2).startswith("ts: 交付延迟=") for m in parsed):
    problems.append("no 'ts: 交付延迟=' line")
for p in problems:
    print("  " + p)
sys.exit(1 if problems else 0)
EOF
  then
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
  drawn="$(count_colour frame 0 0 200 10 "$BACKGROUND" 2)"
  quit_with_escape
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

exit "$FAILED"
