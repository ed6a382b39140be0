# history_curve.py PLOT.ppm R G B: reads the history chart's plot (a binary PPM cropped to
# HISTORY_PLOT) and prints "columns=N low=N highest=F": the plot's columns holding the rate curve
# (the top-most pixel within 30 of the curve's colour in every channel); how many of them lie in
# the bottom tenth of the plot (a rate near zero) once the curve has first risen to half its
# median height (the ramp at a test's start); and the curve's highest point as a share of the
# plot's height.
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
    return int(fields[1]), int(fields[2]), data[pos + 1:]


width, height, px = read_ppm(sys.argv[1])
colour = [int(v) for v in sys.argv[2:5]]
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
low = sum(1 for _, level in levels[risen:] if level < 0.1)
print("columns=%d low=%d highest=%.3f" % (len(levels), low, heights[-1] if heights else 0.0))
