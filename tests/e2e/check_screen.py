#!/usr/bin/env python3
"""Pixel checks on screenshots of the main window, for run-e2e.sh.

usage: check_screen.py KIND SHOT.ppm WIN_X WIN_Y WIN_W WIN_H [REFERENCE.ppm | ARGS...]

WIN_* is the window's client area on the screen. The positions of the panes are those of the
window's layout at a client width of 541, scaled by the window's real width. Each pane's
picture is found as the bounding box of the pixels that differ from the pane's face colour, so
a picture is located exactly whatever the scaling.

The toolbar buttons are found in the picture itself ("buttons"): it prints a line
"buttons Y0 Y1 L0:R0 L1:R1 ..." with the rows and the columns of each of the six buttons, for
"hot INDEX Y0 Y1 L0:R0 ..." to check which button shows its icon in colour (INDEX -1: none).
"brightness-moved REFERENCE.ppm" and "brightness-back REFERENCE.ppm" compare the track bar and
the brightness panel with a reference shot.

Prints one line per finding and exits 1 when a check fails.
"""

import collections
import sys


def read_ppm(path):
    with open(path, "rb") as f:
        data = f.read()
    # Header: P6, width, height, maxval, each separated by whitespace (no comments from convert).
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


class Shot:
    def __init__(self, path):
        self.width, self.height, self.pixels = read_ppm(path)

    def at(self, x, y):
        i = (y * self.width + x) * 3
        return tuple(self.pixels[i:i + 3])

    def region(self, left, top, right, bottom):
        for y in range(max(0, top), min(self.height, bottom)):
            for x in range(max(0, left), min(self.width, right)):
                yield x, y, self.at(x, y)


class Window:
    def __init__(self, x, y, w, h):
        self.x, self.y, self.w, self.h = x, y, w, h
        self.scale = w / 541.0

    def rect(self, left, top, width, height):
        s = self.scale
        return (self.x + round(left * s), self.y + round(top * s),
                self.x + round((left + width) * s), self.y + round((top + height) * s))


# Image areas of the two panes (window client coordinates at the designed size), shrunk by ten
# pixels so that the panel bevels never fall inside whatever the scaling.
LEFT_IMAGE = (7 + 10, 75 + 10, 251 - 20, 228 - 20)
RIGHT_IMAGE = (275 + 10, 75 + 10, 259 - 20, 228 - 20)

failures = []


def check(condition, text):
    print(("ok   " if condition else "FAIL ") + text)
    if not condition:
        failures.append(text)


def picture_in(shot, area):
    """The face colour of the area and the bounding box of everything else in it."""
    # The pictures are lower than the panes, so the area's top-left pixel shows the face.
    face = shot.at(area[0], area[1])
    xs, ys = [], []
    for x, y, p in shot.region(*area):
        if p != face:
            xs.append(x)
            ys.append(y)
    if not xs:
        return face, None
    return face, (min(xs), min(ys), max(xs) + 1, max(ys) + 1)


def same_picture(shot, a, b):
    """Whether the middles of boxes a and b hold the same pixels, allowing a shift of up to two
    pixels for the truncation of each pane's centring."""
    w = min(a[2] - a[0], b[2] - b[0]) - 8
    h = min(a[3] - a[1], b[3] - b[1]) - 8
    if w < 20 or h < 20:
        return False
    ax, ay = (a[0] + a[2] - w) // 2, (a[1] + a[3] - h) // 2
    bx, by = (b[0] + b[2] - w) // 2, (b[1] + b[3] - h) // 2
    first = pixels(shot, (ax, ay, ax + w, ay + h))
    for dx in range(-2, 3):
        for dy in range(-2, 3):
            if pixels(shot, (bx + dx, by + dy, bx + dx + w, by + dy + h)) == first:
                return True
    return False


def pixels(shot, box):
    return [p for _, _, p in shot.region(*box)]


def is_gray(p):
    return p[0] == p[1] == p[2]


PURPLE = (128, 0, 128)
WHITE = (255, 255, 255)
BLACK = (0, 0, 0)


def is_colourful(p):
    return max(p) - min(p) > 60


def find_buttons(shot, win):
    """The rows of the toolbar and the column ranges of the things drawn on it, left to right.

    The toolbar lies in the top 50 rows of the client area, after the cool bar's grip. Lines
    across the whole width (the cool bar's edges) are left out; what remains are the buttons'
    icons and captions, and the separators, which are lines at most three pixels wide."""
    face = shot.at(win.x + win.w - 6, win.y + 25)
    y0, y1 = win.y + 2, win.y + 50
    x0, x1 = win.x + 14, win.x + win.w - 4
    rows = []
    for y in range(y0, y1):
        ink = sum(1 for x in range(x0, x1) if shot.at(x, y) != face)
        if ink < 0.8 * (x1 - x0):
            rows.append(y)
    columns = [x for x in range(x0, x1) if any(shot.at(x, y) != face for y in rows)]
    runs = []
    for x in columns:
        if runs and x - runs[-1][1] <= 3:
            runs[-1][1] = x + 1
        else:
            runs.append([x, x + 1])
    buttons = [(a, b) for a, b in runs if b - a > 3]
    return min(rows), max(rows) + 1, buttons


def coloured_in(shot, box):
    return sum(1 for _, _, p in shot.region(*box) if is_colourful(p))


def main():
    kind, path = sys.argv[1], sys.argv[2]
    win = Window(*map(int, sys.argv[3:7]))
    shot = Shot(path)

    if kind == "buttons":
        top, bottom, buttons = find_buttons(shot, win)
        check(len(buttons) == 6, "six toolbar buttons found (%d: %s)" % (len(buttons), buttons))
        print("buttons %d %d %s" % (top, bottom, " ".join("%d:%d" % b for b in buttons)))
        return 1 if failures else 0
    if kind in ("brightness-moved", "brightness-back"):
        # The brightness panel and status panel 0, left of the timer panel.
        box = win.rect(0, 310, 230, 26)
        moved = pixels(shot, box) != pixels(Shot(sys.argv[7]), box)
        if kind == "brightness-moved":
            check(moved, "the keys moved the track bar")
        else:
            check(not moved, "the track bar is back where it started")
        return 1 if failures else 0
    if kind == "hot":
        hot, top, bottom = int(sys.argv[7]), int(sys.argv[8]), int(sys.argv[9])
        for i, columns in enumerate(sys.argv[10:]):
            left, right = map(int, columns.split(":"))
            count = coloured_in(shot, (left, top, right, bottom))
            if i == hot:
                check(count >= 30, "button %d shows its icon in colour (%d coloured pixels)" % (i, count))
            else:
                check(count <= 2, "button %d is gray (%d coloured pixels)" % (i, count))
        return 1 if failures else 0

    left_face, left_box = picture_in(shot, win.rect(*LEFT_IMAGE))
    right_face, right_box = picture_in(shot, win.rect(*RIGHT_IMAGE))
    size = lambda b: (b[2] - b[0], b[3] - b[1]) if b else None

    if kind == "start":
        check(left_box is not None and size(left_box)[1] == 180,
              "left pane shows the 180 pixels high picture (found %s)" % (size(left_box),))
        check(right_box is None, "right pane is empty at start")
        colourful = sum(1 for p in pixels(shot, left_box or (0, 0, 0, 0)) if not is_gray(p))
        check(colourful > 20000, "left picture is in colour (%d coloured pixels)" % colourful)
    elif kind == "grayscale":
        check(right_box is not None and size(right_box)[1] == 180,
              "right pane shows the 180 pixels high picture (found %s)" % (size(right_box),))
        if right_box:
            values = pixels(shot, right_box)
            # The default picture keeps its 256-colour table, so a computed gray is stored as the
            # table's nearest colour: its gray ramp nearly always, a near-gray colour otherwise.
            grays = sum(1 for p in values if is_gray(p))
            check(grays >= 0.85 * len(values), "the right picture is gray (%d of %d pixels)" % (grays, len(values)))
            check(all(max(p) - min(p) <= 40 for p in values), "no pixel of the right picture is coloured")
            check(len(set(values)) > 16, "the gray picture has many levels (%d)" % len(set(values)))
        colourful = sum(1 for p in pixels(shot, left_box or (0, 0, 0, 0)) if not is_gray(p))
        check(colourful > 20000, "left picture is still in colour")
    elif kind == "copy-bitmap":
        check(left_box is not None and right_box is not None, "both panes show a picture")
        if left_box and right_box:
            check(same_picture(shot, left_box, right_box), "the copy equals the original pixel for pixel")
            check(PURPLE not in set(pixels(shot, right_box)), "a copied bitmap shows no purple")
    elif kind == "mask-bitmap":
        if right_box:
            values = pixels(shot, right_box)
            check(set(values) <= {BLACK, WHITE, right_face}, "the mask is black and white only")
            # The default picture's corners and border are white, its inside is not.
            cx, cy = (right_box[0] + right_box[2]) // 2, (right_box[1] + right_box[3]) // 2
            check(shot.at(cx, cy) == BLACK, "the mask is black in the middle of the picture")
        else:
            check(False, "the right pane shows the mask")
        # A white mask corner equals the face colour only when the face is white; then the box is
        # smaller, so the size is checked on the black part only.
        black = [(x, y) for x, y, p in shot.region(*win.rect(*RIGHT_IMAGE)) if p == BLACK]
        check(len(black) > 30000, "most of the mask is black (%d pixels)" % len(black))
    elif kind == "copy-icon":
        check(left_box is not None and PURPLE not in set(pixels(shot, left_box)),
              "the icon in the left pane shows the face colour through its transparent parts")
        if right_box:
            values = pixels(shot, right_box)
            purple = sum(1 for p in values if p == PURPLE)
            check(purple > 50, "the copied icon is purple where it is transparent (%d pixels)" % purple)
            check(shot.at(right_box[0], right_box[1]) == PURPLE, "its top-left corner is purple")
            check(size(right_box) == (32, 32), "the copy has the standard icon size (%s)" % (size(right_box),))
        else:
            check(False, "the right pane shows the copied icon")
    elif kind == "mask-icon":
        if right_box and len(sys.argv) > 7:
            ref = Shot(sys.argv[7])
            copy_face, copy_box = picture_in(ref, win.rect(*RIGHT_IMAGE))
            values = pixels(shot, copy_box)
            copied = pixels(ref, copy_box)
            check(set(values) <= {BLACK, WHITE}, "the mask is black and white only")
            check(all((m == WHITE) == (c == PURPLE) for m, c in zip(values, copied)),
                  "the mask is white exactly where the copy was purple")
        else:
            check(False, "the right pane shows the icon's mask")
    else:
        raise SystemExit("unknown check " + kind)

    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
