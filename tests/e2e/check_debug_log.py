"""Checks the diagnostic log of one short dashboard session (tests/e2e/app.sh).

check_debug_log.py LOG FIRST_LINE
    LOG         the crvl_debug.log the program wrote
    FIRST_LINE  the text the first line must carry after its time stamp
Prints each problem found, indented, and exits 1 if there was any.
"""
import re
import sys


def problems_in(lines, first_line):
    stamp = re.compile(r"^\[ *([0-9]+\.[0-9]{3})\] (.*)$")
    parsed = [stamp.match(line) for line in lines]
    problems = []
    if not parsed or parsed[0] is None:
        problems.append("no stamped first line")
    else:
        first = parsed[0]
        if first.group(2) != first_line:
            problems.append("first line is %r" % first.group(2))
        if float(first.group(1)) > 5.0:
            problems.append("first stamp %s ms" % first.group(1))
    # The frame-rate line is checked only at a device-list refresh (every 0.5 s of GUI time), so
    # two lines lie 1.0 to 1.5 s apart plus up to one frame interval.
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
    return problems


def main(argv):
    lines = open(argv[1], encoding="utf-8", errors="replace").read().splitlines()
    problems = problems_in(lines, argv[2])
    for p in problems:
        print("  " + p)
    sys.exit(1 if problems else 0)


if __name__ == "__main__":
    main(sys.argv)
