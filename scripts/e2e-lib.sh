# Shared by scripts/run (its self-demo), scripts/soak and scripts/capacity (source it): driving
# Corvelle.exe under Wine from outside. Sources wine-env.sh. The end-to-end tests do the same in
# Python (tests/e2e/corvelle_e2e.py, which also measures the screenshots taken here).
#
# The dashboard's functions need Corvelle.exe and corvelle-window-probe.exe (windows preset),
# corvelle-layout (host preset) and, for the pointer, corvelle-pointer-mover (host preset).
#
# Set before sourcing (the defaults are the presets' folders):
#   CORVELLE_ROOT        the repository          CORVELLE_WIN_BUILD   the windows build folder
#   CORVELLE_HOST_BUILD  the host build folder
# Sets on sourcing the tools' paths CORVELLE_PROGRAM (Corvelle.exe), CORVELLE_WINDOW_PROBE
# (corvelle-window-probe.exe), CORVELLE_MOVER (corvelle-pointer-mover), CORVELLE_LAYOUT
# (corvelle-layout), CORVELLE_INJECTOR (corvelle-inject.exe).
#
# Set-up and clean-up
#   corvelle_begin               creates WORK, a temporary folder for the script's files
#   corvelle_use_wine            exports the Wine environment of CORVELLE_WIN_BUILD; fails
#                                without DISPLAY (an X server showing the Wine virtual desktop)
#   corvelle_cleanup             stops every tracked process, removes WORK (kept and named when
#                                CORVELLE_E2E_KEEP is set): call it from the script's EXIT trap
# Processes started in the background are tracked by PID and stopped only by PID.
#   corvelle_track PID           tracks a process the script started itself
#   corvelle_stop PID            stops a tracked process (if still running) and forgets it
#   corvelle_wait PID SECONDS    waits up to SECONDS for it to end: returns 0 with EXIT_CODE its
#                                exit code, or 1 with EXIT_CODE=timeout, leaving it running
#   corvelle_poll SECONDS CMD... runs CMD every 0.2 s until it succeeds (returns 1 if it never did)
# The dashboard
#   corvelle_start_dashboard [STDERR_FILE]
#                                starts Corvelle.exe (PID in CORVELLE_DASHBOARD_PID), finds its
#                                window, waits for its first frame and shows the pointer pad in the
#                                client area's bottom-right corner; on failure WINDOW_INFO says why
#   corvelle_find_window         runs the window probe's find: sets WINDOW_INFO (the probe's line)
#                                and the client area on the X screen: origin CX,CY, right and
#                                bottom edges CR,CB, size CW x CH; then the layout and palette
#                                corvelle-layout prints for that size in the prefix's fonts, as its
#                                variables: regions "X Y W H" in client pixels (STATUS, HISTORY_PLOT,
#                                DEVICE_SELECTOR, ...) and colours "R G B" (BACKGROUND, GOOD, ...)
#   corvelle_wait_for_frame      waits until the dashboard's background covers the client area's top
#   corvelle_end_dashboard SECONDS
#                                waits up to SECONDS for the program to end (after a key or a click
#                                that quits it), EXIT_CODE as corvelle_wait; then takes the pad away
#   corvelle_quit_dashboard      presses Escape and ends the dashboard as above, within 15 s
# The pointer: Wine reads a window's X events on the thread that owns it, and the dashboard's
# main thread is busy rendering; the pointer moves over a small idle window of another process.
#   corvelle_start_pad [SECONDS] shows the pad (PAD_SIZE px) in the client area's bottom-right
#                                corner for SECONDS (600); PID in CORVELLE_PAD_PID
#   corvelle_start_mover RATE SECONDS [X Y]
#                                the XTest mover in the background at RATE Hz, over the pad's centre
#                                unless X Y are given; PID in CORVELLE_MOVER_PID, its report in
#                                $WORK/mover.log
#   corvelle_stop_mover          stops it
# Exact report streams (no pointer motion): corvelle-inject.exe's zero moves, one raw-input report
# each, whatever window is under the pointer.
#   corvelle_start_injector RATE SECONDS [OPTIONS...]
#                                the injector in the background; PID in CORVELLE_INJECTOR_PID, its
#                                JSON line in $WORK/injector.json, its lag report in $WORK/injector.err
#   corvelle_stop_injector       stops it
# The screen (regions in client coordinates: X Y W H from CX,CY)
#   corvelle_shot NAME           screenshot of the whole X screen into $WORK/NAME.ppm
#   corvelle_count_colour NAME X Y W H "R G B" [TOL]
#                                prints how many pixels of the region lie within TOL (24) of the
#                                colour in every channel

CORVELLE_LIB_DIR="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
. "$CORVELLE_LIB_DIR/wine-env.sh"

CORVELLE_ROOT="${CORVELLE_ROOT:-$(cd "$CORVELLE_LIB_DIR/.." && pwd)}"
CORVELLE_WIN_BUILD="${CORVELLE_WIN_BUILD:-$CORVELLE_ROOT/build/windows}"
CORVELLE_HOST_BUILD="${CORVELLE_HOST_BUILD:-$CORVELLE_ROOT/build/host}"
CORVELLE_PROGRAM="$CORVELLE_WIN_BUILD/Corvelle.exe"
CORVELLE_WINDOW_PROBE="$CORVELLE_WIN_BUILD/corvelle-window-probe.exe"
CORVELLE_MOVER="$CORVELLE_HOST_BUILD/corvelle-pointer-mover"
CORVELLE_LAYOUT="$CORVELLE_HOST_BUILD/corvelle-layout"
CORVELLE_INJECTOR="$CORVELLE_WIN_BUILD/corvelle-inject.exe"

PAD_SIZE=16

WORK=""
CORVELLE_PIDS=()
CORVELLE_DASHBOARD_PID=""
CORVELLE_PAD_PID=""
CORVELLE_MOVER_PID=""
CORVELLE_INJECTOR_PID=""

# --- set-up and clean-up --------------------------------------------------------------------

corvelle_begin() {
  WORK="$(mktemp -d)"
}

corvelle_use_wine() {
  [ -n "${DISPLAY:-}" ] || { echo "DISPLAY is not set: an X server with the Wine virtual desktop is needed" >&2; return 1; }
  corvelle_wine_env "$CORVELLE_WIN_BUILD"
}

corvelle_cleanup() {
  local i
  for ((i = ${#CORVELLE_PIDS[@]} - 1; i >= 0; i--)); do
    kill "${CORVELLE_PIDS[i]}" 2>/dev/null
    wait "${CORVELLE_PIDS[i]}" 2>/dev/null
  done
  CORVELLE_PIDS=()
  if [ -n "$WORK" ]; then
    if [ -n "${CORVELLE_E2E_KEEP:-}" ]; then echo "files kept in $WORK"; else rm -rf "$WORK"; fi
  fi
  return 0
}

# --- processes ------------------------------------------------------------------------------

corvelle_track() { CORVELLE_PIDS+=("$1"); }

corvelle_forget() {
  local pid kept=()
  for pid in "${CORVELLE_PIDS[@]}"; do
    [ "$pid" = "$1" ] || kept+=("$pid")
  done
  CORVELLE_PIDS=("${kept[@]}")
}

corvelle_stop() {
  [ -n "${1:-}" ] || return 0
  kill "$1" 2>/dev/null
  wait "$1" 2>/dev/null
  corvelle_forget "$1"
  return 0
}

corvelle_wait() {
  local pid="$1" deadline=$((SECONDS + $2))
  [ -n "$pid" ] || { EXIT_CODE=none; return 1; }
  while kill -0 "$pid" 2>/dev/null; do
    if [ "$SECONDS" -ge "$deadline" ]; then
      EXIT_CODE=timeout
      return 1
    fi
    sleep 0.1
  done
  wait "$pid"
  EXIT_CODE=$?
  corvelle_forget "$pid"
  return 0
}

corvelle_poll() {
  local deadline=$((SECONDS + $1))
  shift
  until "$@"; do
    [ "$SECONDS" -ge "$deadline" ] && return 1
    sleep 0.2
  done
}

# --- the dashboard --------------------------------------------------------------------------

corvelle_start_dashboard() {
  local err="${1:-/dev/null}"
  # Software rendering on one thread and at a lower priority, so that it cannot starve the X
  # server, Wine's input path and the pointer mover of the two cores.
  LP_NUM_THREADS=0 nice -n 10 wine "$CORVELLE_PROGRAM" >/dev/null 2>"$err" </dev/null &
  CORVELLE_DASHBOARD_PID=$!
  corvelle_track "$CORVELLE_DASHBOARD_PID"
  corvelle_find_window || return 1
  if ! corvelle_wait_for_frame; then
    WINDOW_INFO="no frame drawn within 10 s: $WINDOW_INFO"
    return 1
  fi
  corvelle_stop "$CORVELLE_PAD_PID"
  corvelle_start_pad 600 || { WINDOW_INFO="the pointer pad did not appear"; return 1; }
}

corvelle_find_window() {
  local info client
  info="$(wine "$CORVELLE_WINDOW_PROBE" find 30000 2>/dev/null | tr -d '\r')"
  if [[ "$info" != *client=* ]]; then
    WINDOW_INFO="no window within 30 s"
    return 1
  fi
  WINDOW_INFO="$info"
  client="$(sed -E 's/.*client=([-0-9,]+).*/\1/' <<<"$info")"
  IFS=, read -r CX CY CR CB <<<"$client"
  CW=$((CR - CX))
  CH=$((CB - CY))
  # The prefix's font folder: without the fonts there, the tool measures in the library's own
  # font, as the program then draws.
  local layout
  if ! layout="$("$CORVELLE_LAYOUT" "$CW" "$CH" "$WINEPREFIX/drive_c/windows/Fonts")"; then
    WINDOW_INFO="corvelle-layout failed for ${CW}x${CH}: $WINDOW_INFO"
    return 1
  fi
  eval "$layout"
}

corvelle_wait_for_frame() {
  local i
  for i in $(seq 1 100); do
    corvelle_shot frame
    [ "$(corvelle_count_colour frame 0 0 200 10 "$BACKGROUND" 2)" -gt 1000 ] && return 0
    sleep 0.1
  done
  return 1
}

corvelle_end_dashboard() {
  corvelle_wait "$CORVELLE_DASHBOARD_PID" "$1" || return 1
  CORVELLE_DASHBOARD_PID=""
  corvelle_stop "$CORVELLE_PAD_PID"
  CORVELLE_PAD_PID=""
}

# Keys go to the Wine desktop, which passes them to the active window.
corvelle_quit_dashboard() {
  xdotool key Escape
  corvelle_end_dashboard 15
}

# --- the pointer ----------------------------------------------------------------------------

corvelle_start_pad() {
  local out="$WORK/pad.out" i
  : >"$out"
  wine "$CORVELLE_WINDOW_PROBE" pad $((CR - PAD_SIZE)) $((CB - PAD_SIZE)) "$PAD_SIZE" "${1:-600}" >"$out" 2>/dev/null </dev/null &
  CORVELLE_PAD_PID=$!
  corvelle_track "$CORVELLE_PAD_PID"
  for i in $(seq 1 150); do
    grep -q ready "$out" && return 0
    kill -0 "$CORVELLE_PAD_PID" 2>/dev/null || break
    sleep 0.1
  done
  echo "the pointer pad did not appear" >&2
  return 1
}

corvelle_start_mover() {
  local x="${3:-$((CR - PAD_SIZE / 2))}" y="${4:-$((CB - PAD_SIZE / 2))}"
  "$CORVELLE_MOVER" move --rate "$1" --seconds "$2" --x "$x" --y "$y" >/dev/null 2>"$WORK/mover.log" &
  CORVELLE_MOVER_PID=$!
  corvelle_track "$CORVELLE_MOVER_PID"
}

corvelle_stop_mover() {
  corvelle_stop "$CORVELLE_MOVER_PID"
  CORVELLE_MOVER_PID=""
}

# --- exact report streams -------------------------------------------------------------------

corvelle_start_injector() {
  local rate="$1" seconds="$2"
  shift 2
  wine "$CORVELLE_INJECTOR" --rate "$rate" --seconds "$seconds" "$@" >"$WORK/injector.json" 2>"$WORK/injector.err" </dev/null &
  CORVELLE_INJECTOR_PID=$!
  corvelle_track "$CORVELLE_INJECTOR_PID"
}

corvelle_stop_injector() {
  corvelle_stop "$CORVELLE_INJECTOR_PID"
  CORVELLE_INJECTOR_PID=""
}

# --- the screen -----------------------------------------------------------------------------

corvelle_shot() { import -window root -depth 8 "ppm:$WORK/$1.ppm" 2>/dev/null; }

corvelle_count_colour() {
  # shellcheck disable=SC2086
  python3 "$CORVELLE_ROOT/tests/e2e/corvelle_e2e.py" count "$WORK/$1.ppm" $((CX + $2)) $((CY + $3)) "$4" "$5" $6 "${7:-24}"
}
