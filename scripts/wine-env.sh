# Shared by scripts/test and scripts/wine-exec (source it) and by tests/e2e/corvelle_e2e.py (which
# runs its functions through bash): a headless X server, a Wine prefix inside a build folder, the
# fonts the program looks for, and the clean-up of exactly the processes started here. The one
# place that knows how a prefix is made.

CORVELLE_DESKTOP_SIZE="${CORVELLE_DESKTOP_SIZE:-1280x800}"
CORVELLE_XVFB_PID=""

# Starts Xvfb on a free display number and exports DISPLAY.
corvelle_start_xvfb() {
  local size="${1:-$CORVELLE_DESKTOP_SIZE}" numfile i
  command -v Xvfb >/dev/null 2>&1 || { echo "Xvfb is not installed (run scripts/setup)" >&2; return 1; }
  numfile="$(mktemp)"
  Xvfb -displayfd 3 -screen 0 "${size}x24" -nolisten tcp -noreset 3>"$numfile" 2>/dev/null &
  CORVELLE_XVFB_PID=$!
  for i in $(seq 1 100); do
    [ -s "$numfile" ] && break
    kill -0 "$CORVELLE_XVFB_PID" 2>/dev/null || break
    sleep 0.1
  done
  if [ ! -s "$numfile" ]; then
    rm -f "$numfile"
    echo "Xvfb did not start" >&2
    return 1
  fi
  export DISPLAY=":$(tr -dc '0-9' <"$numfile")"
  rm -f "$numfile"
}

corvelle_stop_xvfb() {
  if [ -n "$CORVELLE_XVFB_PID" ]; then
    kill "$CORVELLE_XVFB_PID" 2>/dev/null
    wait "$CORVELLE_XVFB_PID" 2>/dev/null
    CORVELLE_XVFB_PID=""
  fi
}

# Exports the Wine environment of a build folder: its own prefix, no debug output, and no
# Mono or Gecko installer dialogs.
corvelle_wine_env() {
  local build
  mkdir -p "$1" && build="$(cd "$1" && pwd)" || return 1
  export WINEPREFIX="${CORVELLE_WINEPREFIX:-$build/wineprefix}"
  export WINEDEBUG=-all
  export WINEDLLOVERRIDES="mscoree,mshtml="
  export WINEARCH=win64
}

# Places Debian's WenQuanYi Micro Hei and DejaVu Sans under the names the program tries first.
corvelle_install_fonts() {
  local fonts="$WINEPREFIX/drive_c/windows/Fonts"
  mkdir -p "$fonts"
  [ -f "$fonts/msyh.ttc" ] || cp /usr/share/fonts/truetype/wqy/wqy-microhei.ttc "$fonts/msyh.ttc"
  [ -f "$fonts/seguisym.ttf" ] || cp /usr/share/fonts/truetype/dejavu/DejaVuSans.ttf "$fonts/seguisym.ttf"
}

corvelle_remove_fonts() {
  rm -f "$WINEPREFIX/drive_c/windows/Fonts/msyh.ttc" "$WINEPREFIX/drive_c/windows/Fonts/seguisym.ttf"
}

# Creates the prefix once (wineboot -i), with a default virtual desktop so that every program
# runs inside one Wine desktop that fills the X screen. Safe to call from parallel processes.
corvelle_prepare_prefix() {
  local build="$1"
  corvelle_wine_env "$build"
  mkdir -p "$build"
  (
    flock 9
    if [ ! -f "$WINEPREFIX/.corvelle-ready" ]; then
      rm -rf "$WINEPREFIX"
      wineboot -i >/dev/null 2>&1 || { echo "wineboot -i failed for $WINEPREFIX" >&2; exit 1; }
      wineserver -w
      wine reg add 'HKCU\Software\Wine\Explorer' /v Desktop /d Default /f >/dev/null 2>&1 &&
        wine reg add 'HKCU\Software\Wine\Explorer\Desktops' /v Default /d "$CORVELLE_DESKTOP_SIZE" /f >/dev/null 2>&1 ||
        { echo "cannot set the Wine virtual desktop in $WINEPREFIX" >&2; exit 1; }
      wineserver -w
      touch "$WINEPREFIX/.corvelle-ready"
    fi
    # Direct3D runs on software OpenGL here. wined3d's command-stream thread makes the
    # program's own thread spin while it waits for it, which starves the rest of the machine
    # (and the input path with it) on two cores; without it the rendering is plain work.
    if [ ! -f "$WINEPREFIX/.corvelle-d3d" ]; then
      wine reg add 'HKCU\Software\Wine\Direct3D' /v csmt /t REG_DWORD /d 0 /f >/dev/null 2>&1 ||
        { echo "cannot configure Direct3D in $WINEPREFIX" >&2; exit 1; }
      touch "$WINEPREFIX/.corvelle-d3d"
    fi
    corvelle_own_documents
  ) 9>"$build/.wineprefix.lock" || return 1
  corvelle_install_fonts
}

# Wine links a new prefix's Documents (and Desktop, Music, ...) to the home folder; the
# program saves sessions into Documents\Corvelle, so the prefix gets a Documents folder of its
# own and no run writes outside the build folder.
corvelle_own_documents() {
  local user
  for user in "$WINEPREFIX"/drive_c/users/*; do
    [ "${user##*/}" = Public ] && continue
    if [ -L "$user/Documents" ]; then
      rm -f "$user/Documents"
    fi
    mkdir -p "$user/Documents"
  done
}

# A persistent wineserver for a run of many programs, with Wine's service processes started
# here, their output going nowhere, so that no caller's pipe is held open by them.
corvelle_start_wineserver() {
  wineserver -p >/dev/null 2>&1 </dev/null
  wine wineboot >/dev/null 2>&1 </dev/null
  return 0
}

corvelle_stop_wine() {
  [ -n "${WINEPREFIX:-}" ] && [ -d "$WINEPREFIX" ] && wineserver -k >/dev/null 2>&1
  return 0
}
