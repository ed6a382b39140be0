"""Measures a region cropped from a screenshot, for the end-to-end scripts (scripts/e2e-lib.sh).

region_pixels.py FILE.ppm count R G B TOL
    prints how many pixels lie within TOL of the colour in every channel
region_pixels.py FILE.ppm extent MIN
    prints the width in columns from the first to the last column holding a pixel whose
    brightest channel is at least MIN (0 when there is none)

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


def main(argv):
    width, height, px = read_ppm(argv[1])
    mode = argv[2]
    if mode == "count":
        r, g, b, tol = (int(v) for v in argv[3:7])
        print(count(width, height, px, r, g, b, tol))
    elif mode == "extent":
        print(extent(width, height, px, int(argv[3])))
    else:
        sys.exit("unknown mode " + mode)


if __name__ == "__main__":
    main(sys.argv)
