#!/usr/bin/env bash
# corvelle-probe under Wine: its command line and its device list. Its figures are checked
# against exact injected streams in accuracy.sh. Needs DISPLAY (the Xvfb of the Wine virtual
# desktop) and the windows build folder's prefix prepared, as scripts/test leaves them.
set -uo pipefail

. "$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)/scripts/e2e-lib.sh"
corvelle_begin
trap corvelle_cleanup EXIT
trap 'exit 130' INT TERM
corvelle_use_wine || exit 1
PROBE="$CORVELLE_WIN_BUILD/corvelle-probe.exe"

if ! corvelle_require "$PROBE"; then
  not_ok "probe-programs-built" "missing $PROBE"
  exit 1
fi

# Bad arguments: a usage line on standard error, exit code 2, nothing on standard output.
wine "$PROBE" --seconds zero >"$WORK/bad.out" 2>"$WORK/bad.err"
rc=$?
if [ "$rc" -eq 2 ] && grep -q '^usage: corvelle-probe' "$WORK/bad.err" && [ ! -s "$WORK/bad.out" ]; then
  ok "probe-bad-arguments"
else
  not_ok "probe-bad-arguments" "exit code $rc" "stderr: $(head -c 300 "$WORK/bad.err")"
fi

wine "$PROBE" --seconds 1 >"$WORK/last-run.out" 2>"$WORK/last-run.err" </dev/null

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
