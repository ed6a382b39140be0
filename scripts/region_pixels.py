"""Measures a region cropped from a screenshot, for the end-to-end scripts (scripts/e2e-lib.sh).

region_pixels.py FILE.ppm count R G B TOL
    prints how many pixels lie within TOL of the colour in every channel
region_pixels.py FILE.ppm extent MIN
    prints the width in columns from the first to the last column holding a pixel whose
    brightest channel is at least MIN (0 when there is none)
region_pixels.py FILE.ppm curve R G B
    for a chart's plot with a curve of that colour (the top-most pixel of each column within 30
    of it in every channel) prints "columns=N low=N highest=F": the columns holding the curve,
    how many of them lie on the zero line (within 2 % of the plot's height) once the curve has first
    risen to half its median height (past the ramp at a test's start), and the curve's highest
    point as a share of the plot's height

FILE.ppm is a binary PPM (P6, 8 bits a channel), as ImageMagick's convert writes it.
"""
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


def count(width, height, px, r, g, b, tol):
    n = 0
    for i in range(0, width * height * 3, 3):
        if abs(px[i] - r) <= tol and abs(px[i + 1] - g) <= tol and abs(px[i + 2] - b) <= tol:
            n += 1
    return n


def extent(width, height, px, low):
    cols = [x for x in range(width)
            if any(max(px[(y * width + x) * 3:(y * width + x) * 3 + 3]) >= low for y in range(height))]
    return cols[-1] - cols[0] + 1 if cols else 0


def curve(width, height, px, colour):
    levels = []  # (column, height of the curve above the plot's bottom, 0 to 1)
    for x in range(width):
        for y in range(height):
            i = (y * width + x) * 3
            if all(abs(px[i + k] - colour[k]) <= 30 for k in range(3)):
                levels.append((x, (height - 1 - y) / (height - 1)))
                break
    heights = sorted(level for _, level in levels)
    median = heights[len(heights) // 2] if heights else 0.0
    risen = next((n for n, (_, level) in enumerate(levels) if level >= median / 2), len(levels))
    low = sum(1 for _, level in levels[risen:] if level < 0.02)
    return "columns=%d low=%d highest=%.3f" % (len(levels), low, heights[-1] if heights else 0.0)


def main(argv):
    width, height, px = read_ppm(argv[1])
    mode = argv[2]
    if mode == "count":
        r, g, b, tol = (int(v) for v in argv[3:7])
        print(count(width, height, px, r, g, b, tol))
    elif mode == "extent":
        print(extent(width, height, px, int(argv[3])))
    elif mode == "curve":
        print(curve(width, height, px, [int(v) for v in argv[3:6]]))
    else:
        sys.exit("unknown mode " + mode)


if __name__ == "__main__":
    main(sys.argv)
