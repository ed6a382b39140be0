"""Reads measured figures back for the accuracy checks (tests/e2e/accuracy.sh).

figures.py probe FILE KEY
    FILE holds corvelle-probe's output: the device line, then one JSON line a second. Prints
    the median of KEY over the seconds of a stream: the lines whose currentHz is above 0,
    without the first and the last of them (each holds part of a second without reports).
    Prints "none" when fewer than three such lines remain.
figures.py probe-line FILE KEY
    KEY in the last full second of the stream (the last line but one with currentHz above 0),
    then the number of full seconds of the stream before it.
figures.py shares FILE
    The backgroundShare of every second in which reports arrived, comma-separated.
figures.py log FILE KEY
    FILE is the dashboard's diagnostic log. The median of KEY=VALUE over its "figures:" lines
    whose currentHz is above 0, without the first and the last of them; "none" when fewer than
    three remain.
"""
import json
import re
import statistics
import sys


def stream_lines(path):
    rows = []
    with open(path, encoding="utf-8", errors="replace") as f:
        for number, line in enumerate(f):
            line = line.strip()
            if number == 0 or not line.startswith("{"):
                continue
            rows.append(json.loads(line))
    return [row for row in rows if (row.get("currentHz") or 0) > 0]


def log_lines(path):
    rows = []
    with open(path, encoding="utf-8", errors="replace") as f:
        for line in f:
            match = re.search(r"\] figures: (.*)$", line)
            if match:
                rows.append({k: float(v) for k, v in re.findall(r"(\w+)=([-0-9.]+)", match.group(1))})
    return [row for row in rows if row.get("currentHz", 0) > 0]


def median_inside(rows, key):
    inside = rows[1:-1]
    if len(inside) < 3:
        return "none"
    return "%.3f" % statistics.median(row[key] for row in inside)


def main(argv):
    mode, path = argv[1], argv[2]
    key = argv[3] if len(argv) > 3 else ""
    if mode == "shares":
        with open(path, encoding="utf-8", errors="replace") as f:
            rows = [json.loads(line) for number, line in enumerate(f) if number > 0 and line.startswith("{")]
        print(",".join("%g" % row["backgroundShare"] for row in rows if row.get("backgroundShare") is not None))
    elif mode == "probe":
        print(median_inside(stream_lines(path), key))
    elif mode == "probe-line":
        rows = stream_lines(path)
        if len(rows) < 2:
            print("none 0")
        else:
            print("%s %d" % (rows[-2][key], len(rows) - 2))
    elif mode == "log":
        print(median_inside(log_lines(path), key))
    else:
        sys.exit("unknown mode " + mode)


if __name__ == "__main__":
    main(sys.argv)
