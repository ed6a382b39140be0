#!/usr/bin/env bash
# End-to-end checks of corvelle-replay's session outputs: the summary line (--summary), the
# intervals as CSV (--csv) and the session picture (--svg, rendered to PNG and inspected),
# and the command-line errors (exit 2, a usage text on standard error).
set -uo pipefail

. "$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)/scripts/e2e-lib.sh"
corvelle_begin
trap corvelle_cleanup EXIT
REPLAY="$CORVELLE_HOST_BUILD/corvelle-replay"

# check NAME PROBLEM...: ok when no problem was collected.
check() { local name="$1"; shift; if [ $# -eq 0 ]; then ok "$name"; else not_ok "$name" "$@"; fi; }

if [ ! -x "$REPLAY" ]; then
  not_ok "replay-binary-present" "missing $REPLAY"
  exit 1
fi

# A recorded-looking session: 1000 Hz for 6 s from t = 1 s with a fixed spread of up to 59 µs,
# every 50th report left out (119 gaps inside the session: the 6000th is the last) and every
# 100th (from the 33rd) handled 700 µs late, a frame every millisecond and a snapshot a second.
awk 'BEGIN {
  t = 1000000000; frame = t
  print "# corvelle-probe v1.0.1 (2026-10-09), started 2026-12-13T22:00:00Z, device: Test \"Glide\" 鼠标 [USB]"
  printf "clock %.0f\nreset\n", t
  for (i = 1; i <= 6000; i++) {
    due = t + i * 1000000
    if (i % 1000 == 0) print "snapshot"
    if (i % 50 == 0) continue
    s = due + (i * 7919) % 59000
    if (i % 100 == 33) s = due + 700000
    printf "clock %.0f\nreport %.0f\n", s + 4000, s
    if (s >= frame) { printf "clock %.0f\nupdate\n", s + 9000; frame += 1000000 }
  }
  print "# background reports: 294 of 5880" }' >"$WORK/session.trace"

"$REPLAY" <"$WORK/session.trace" >"$WORK/plain.out" 2>"$WORK/plain.err"
"$REPLAY" --summary <"$WORK/session.trace" >"$WORK/summary.out" 2>"$WORK/summary.err"
RC=$?
summary="$(tail -n 1 "$WORK/summary.out")"
problems=()
[ "$RC" -eq 0 ] || problems+=("exit code $RC: $(cat "$WORK/summary.err")")
[ "$(wc -l <"$WORK/plain.out")" -eq 6 ] || problems+=("$(wc -l <"$WORK/plain.out") snapshot lines, want 6")
head -n -1 "$WORK/summary.out" | cmp -s - "$WORK/plain.out" || problems+=("the snapshot lines differ with --summary")
for want in '{"summary":{"reports":5880,' '"missedReports":119,' '"lateReports":60,' '"backgroundShare":0.05,' \
    '"device":"Test \"Glide\" 鼠标 [USB]"}}' '"low1PercentHz":970,'; do
  grep -qF -- "$want" <<<"$summary" || problems+=("missing $want in $summary")
done
if command -v python3 >/dev/null 2>&1; then
  python3 -c 'import json,sys; s=json.loads(sys.argv[1])["summary"]; assert list(s)==["reports","seconds","meanRateHz","baseIntervalUs","p1IntervalUs","p99IntervalUs","longestGapUs","low1PercentHz","missedReports","lateReports","backgroundShare","device"], list(s); assert 1000 <= s["baseIntervalUs"] <= 1059, s; assert s["p99IntervalUs"] >= 1999, s' "$summary" 2>"$WORK/py.err" ||
    problems+=("summary fields: $(tail -n 1 "$WORK/py.err")")
fi
check replay-summary-skip-and-late "${problems[@]}"

# A trace without notes: no share, no device; a reset starts the session anew.
printf 'clock 0\nreport 0\nclock 9000000\nreport 9000000\nreset\nclock 10000000\nreport 10000000\nclock 11000000\nreport 11000000\n' >"$WORK/plain.trace"
"$REPLAY" --summary <"$WORK/plain.trace" >"$WORK/out" 2>&1
want='{"summary":{"reports":2,"seconds":0.001,"meanRateHz":1000,"baseIntervalUs":1000,"p1IntervalUs":1000,"p99IntervalUs":1000,"longestGapUs":1000,"low1PercentHz":0,"missedReports":0,"lateReports":0,"backgroundShare":null,"device":null}}'
if [ "$(cat "$WORK/out")" = "$want" ]; then ok replay-summary-after-reset; else not_ok replay-summary-after-reset "got: $(cat "$WORK/out")" "want: $want"; fi

: | "$REPLAY" --summary >"$WORK/out" 2>&1
grep -qF '{"summary":{"reports":0,"seconds":0,' "$WORK/out" && [ "$(wc -l <"$WORK/out")" -eq 1 ] &&
  ok replay-summary-empty-trace || not_ok replay-summary-empty-trace "$(cat "$WORK/out")"

# CSV: a header, one row per report, no snapshot; the interval is empty for a session's first report.
"$REPLAY" --csv <"$WORK/plain.trace" >"$WORK/csv.out" 2>&1
want="$(printf 'index,timeNs,intervalUs\n0,0,\n1,9000000,9000\n2,10000000,\n3,11000000,1000')"
if [ "$(cat "$WORK/csv.out")" = "$want" ]; then ok replay-csv; else not_ok replay-csv "got: $(cat "$WORK/csv.out")"; fi

"$REPLAY" --csv <"$WORK/session.trace" >"$WORK/csv.out" 2>&1
problems=()
[ "$(wc -l <"$WORK/csv.out")" -eq 5881 ] || problems+=("$(wc -l <"$WORK/csv.out") lines, want 5881")
grep -q '"currentHz"' "$WORK/csv.out" && problems+=("a snapshot line in the CSV")
grep -qx '32,1033700000,1682.592' "$WORK/csv.out" || problems+=("no row for the first late report: $(sed -n 33,34p "$WORK/csv.out")")
check replay-csv-session "${problems[@]}"

# The picture: well-formed, self-contained, and rendered it shows the palette's red (missed)
# and amber (late) markers on the dashboard's background.
"$REPLAY" --summary --svg "$WORK/session.svg" <"$WORK/session.trace" >"$WORK/out" 2>"$WORK/err"
RC=$?
problems=()
[ "$RC" -eq 0 ] || problems+=("exit code $RC: $(cat "$WORK/err")")
cmp -s "$WORK/out" "$WORK/summary.out" || problems+=("standard output differs with --svg")
grep -q 'href\|<image' "$WORK/session.svg" && problems+=("the picture refers to something outside itself")
if command -v python3 >/dev/null 2>&1; then
  python3 -c 'import sys, xml.etree.ElementTree as E; E.parse(sys.argv[1])' "$WORK/session.svg" 2>"$WORK/py.err" ||
    problems+=("not well-formed XML: $(tail -n 1 "$WORK/py.err")")
fi
if command -v rsvg-convert >/dev/null 2>&1; then
  rsvg-convert -o "$WORK/session.png" "$WORK/session.svg" 2>"$WORK/render.err" || problems+=("rsvg-convert: $(cat "$WORK/render.err")")
else
  convert "$WORK/session.svg" "$WORK/session.png" 2>"$WORK/render.err" || problems+=("convert: $(cat "$WORK/render.err")")
fi
if [ -s "$WORK/session.png" ]; then
  [ "$(identify -format '%wx%h' "$WORK/session.png")" = "1200x960" ] || problems+=("size $(identify -format '%wx%h' "$WORK/session.png")")
  colours="$(convert "$WORK/session.png" -format %c histogram:info:- 2>/dev/null)"
  for rgb in '(14,15,17' '(255,86,86' '(255,186,56' '(24,26,30'; do
    grep -qF "$rgb" <<<"$colours" || problems+=("no pixel of colour $rgb) in the picture")
  done
  corner="$(convert "$WORK/session.png" -format '%[pixel:p{2,2}]' info: 2>/dev/null)"
  [ "$corner" = "srgb(14,15,17)" ] || problems+=("background $corner")
else
  problems+=("no PNG rendered")
fi
check replay-svg-renders "${problems[@]}"

"$REPLAY" --svg "$WORK/missing-folder/x.svg" <"$WORK/plain.trace" >"$WORK/out" 2>"$WORK/err"
RC=$?
if [ "$RC" -eq 1 ] && grep -qF "cannot write $WORK/missing-folder/x.svg" "$WORK/err" && [ "$(wc -l <"$WORK/err")" -eq 1 ]; then
  ok replay-svg-unwritable
else
  not_ok replay-svg-unwritable "exit code $RC" "stderr: $(cat "$WORK/err")"
fi

# Bad command lines: the reason and the usage on standard error, exit 2, nothing on standard output.
while IFS='|' read -r name args reason; do
  # shellcheck disable=SC2086
  "$REPLAY" $args <"$WORK/plain.trace" >"$WORK/out" 2>"$WORK/err"
  RC=$?
  problems=()
  [ "$RC" -eq 2 ] || problems+=("exit code $RC, want 2")
  [ ! -s "$WORK/out" ] || problems+=("stdout: $(head -c 200 "$WORK/out")")
  grep -qF -- "$reason" "$WORK/err" || problems+=("no '$reason' in: $(cat "$WORK/err")")
  grep -q '^usage: corvelle-replay' "$WORK/err" || problems+=("no usage line")
  check "replay-rejects-option-$name" "${problems[@]}"
done <<'CASES'
unknown|--bogus|unknown option --bogus
svg-without-file|--svg|--svg needs a file name
csv-with-summary|--csv --summary|cannot be combined
CASES

[ "$FAILED" -eq 0 ]
