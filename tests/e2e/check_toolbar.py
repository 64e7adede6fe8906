#!/usr/bin/env python3
"""Which toolbar buttons show colour, for run-toolbar-hover.sh.

usage: check_toolbar.py SHOT.ppm WIN_X WIN_Y WIN_W HOT_INDEX

Counts the strongly coloured pixels inside each of the six buttons (positions of the window's
layout at a client width of 541, scaled by its real width). The button HOT_INDEX (or none, for
-1) must show colour; every other one must be gray. Exits 1 when a check fails.
"""

import sys

LEFTS = [0, 54, 116, 170, 224, 286]
COLOURFUL = 60      # spread between the strongest and weakest channel
STRAY = 2           # coloured pixels tolerated in a gray button (text edges)
MIN_ICON = 30       # coloured pixels expected from a colour icon


def read_ppm(path):
    with open(path, "rb") as f:
        data = f.read()
    fields = []
    pos = 0
    while len(fields) < 4:
        while data[pos:pos + 1].isspace():
            pos += 1
        start = pos
        while not data[pos:pos + 1].isspace():
            pos += 1
        fields.append(data[start:pos])
    pos += 1
    if fields[0] != b"P6" or fields[3] != b"255":
        raise SystemExit("unexpected image format in " + path)
    return int(fields[1]), int(fields[2]), data[pos:]


def main():
    path, wx, wy, ww, hot = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4]), int(sys.argv[5])
    width, height, pixels = read_ppm(path)
    scale = ww / 541.0
    failed = False
    for i, left in enumerate(LEFTS):
        x0 = wx + round((9 + 1 + left + 2) * scale)
        x1 = wx + round((9 + 1 + left + 52) * scale)
        y0 = wy + round(3 * scale)
        y1 = wy + round(44 * scale)
        count = 0
        for y in range(max(0, y0), min(height, y1)):
            for x in range(max(0, x0), min(width, x1)):
                k = (y * width + x) * 3
                r, g, b = pixels[k], pixels[k + 1], pixels[k + 2]
                if max(r, g, b) - min(r, g, b) > COLOURFUL:
                    count += 1
        if i == hot:
            ok = count >= MIN_ICON
            what = "in colour"
        else:
            ok = count <= STRAY
            what = "gray"
        print(("ok   " if ok else "FAIL ") + "button %d %s (%d coloured pixels)" % (i, what, count))
        failed |= not ok
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
