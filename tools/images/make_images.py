#!/usr/bin/env python3
"""Draws every image of the resource bundle into images/Resources/.

Only the standard library is used: shapes are described by signed distance functions,
covered with one pixel of anti-aliasing, composited in straight RGBA and written as
8-bit RGBA PNG files with zlib and struct.

    tools/images/make_images.py [output folder]

The look: flat white and grey glyphs on a dark translucent bar, one accent colour (the
selection's blue), a brighter glyph on a faint accent plate on hover, a solid accent
plate with a dark glyph for a checked tool.
"""

import math
import os
import struct
import sys
import zlib

ACCENT = (69, 213, 248)
GLYPH = (204, 210, 218)
GLYPH_HOVER = (255, 255, 255)
GLYPH_CHECKED = (18, 24, 32)
BAR = (26, 30, 37)
BAR_ALPHA = 0.90
EDGE = (255, 255, 255)
EDGE_ALPHA = 0.12
HOVER_PLATE_ALPHA = 0.30


# ---------------------------------------------------------------------------------------
# Canvas and PNG output


class Canvas:
    """A straight-alpha RGBA image with floating-point channels (0..1)."""

    def __init__(self, width, height):
        self.width = width
        self.height = height
        self.pixels = [[0.0, 0.0, 0.0, 0.0] for _ in range(width * height)]

    def blend(self, x, y, colour, alpha):
        """Composites one colour with the given coverage over the pixel (source over)."""
        if alpha <= 0.0:
            return
        p = self.pixels[y * self.width + x]
        r, g, b = (c / 255.0 for c in colour)
        out_a = alpha + p[3] * (1.0 - alpha)
        if out_a <= 0.0:
            return
        keep = p[3] * (1.0 - alpha)
        p[0] = (r * alpha + p[0] * keep) / out_a
        p[1] = (g * alpha + p[1] * keep) / out_a
        p[2] = (b * alpha + p[2] * keep) / out_a
        p[3] = out_a

    def fill(self, shape, colour, alpha=1.0):
        """Fills a shape; colour is an (r, g, b) tuple or a function of (x, y)."""
        x0, y0, x1, y1 = shape.bbox()
        x0 = max(0, int(math.floor(x0)) - 1)
        y0 = max(0, int(math.floor(y0)) - 1)
        x1 = min(self.width, int(math.ceil(x1)) + 1)
        y1 = min(self.height, int(math.ceil(y1)) + 1)
        for y in range(y0, y1):
            cy = y + 0.5
            for x in range(x0, x1):
                cx = x + 0.5
                coverage = 0.5 - shape.sdf(cx, cy)
                if coverage <= 0.0:
                    continue
                if coverage > 1.0:
                    coverage = 1.0
                c = colour(cx, cy) if callable(colour) else colour
                self.blend(x, y, c, coverage * alpha)

    def threshold_alpha(self):
        """Makes every pixel fully opaque or fully transparent (for window masks)."""
        for p in self.pixels:
            p[3] = 1.0 if p[3] >= 0.5 else 0.0

    def png(self):
        rows = bytearray()
        for y in range(self.height):
            rows.append(0)  # filter type: none
            for x in range(self.width):
                p = self.pixels[y * self.width + x]
                if p[3] <= 0.0:
                    rows.extend((0, 0, 0, 0))
                    continue
                rows.extend(min(255, max(0, int(round(c * 255.0)))) for c in p)

        def chunk(kind, data):
            body = kind + data
            return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

        header = struct.pack(">IIBBBBB", self.width, self.height, 8, 6, 0, 0, 0)
        return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) +
                chunk(b"IDAT", zlib.compress(bytes(rows), 9)) + chunk(b"IEND", b""))


# ---------------------------------------------------------------------------------------
# Shapes: sdf(x, y) < 0 inside, in pixels; bbox() bounds the inside.


class Circle:
    def __init__(self, cx, cy, r):
        self.cx, self.cy, self.r = cx, cy, r

    def sdf(self, x, y):
        return math.hypot(x - self.cx, y - self.cy) - self.r

    def bbox(self):
        return (self.cx - self.r, self.cy - self.r, self.cx + self.r, self.cy + self.r)


class RoundBox:
    def __init__(self, x0, y0, x1, y1, radius=0.0):
        self.x0, self.y0, self.x1, self.y1, self.radius = x0, y0, x1, y1, radius

    def sdf(self, x, y):
        cx = (self.x0 + self.x1) / 2.0
        cy = (self.y0 + self.y1) / 2.0
        hx = (self.x1 - self.x0) / 2.0 - self.radius
        hy = (self.y1 - self.y0) / 2.0 - self.radius
        qx = abs(x - cx) - hx
        qy = abs(y - cy) - hy
        outside = math.hypot(max(qx, 0.0), max(qy, 0.0))
        inside = min(max(qx, qy), 0.0)
        return outside + inside - self.radius

    def bbox(self):
        return (self.x0, self.y0, self.x1, self.y1)


def _segment_distance(x, y, ax, ay, bx, by):
    dx, dy = bx - ax, by - ay
    length2 = dx * dx + dy * dy
    t = 0.0 if length2 == 0 else max(0.0, min(1.0, ((x - ax) * dx + (y - ay) * dy) / length2))
    return math.hypot(x - (ax + t * dx), y - (ay + t * dy))


class Stroke:
    """A polyline drawn with round caps and joins."""

    def __init__(self, points, width):
        self.points, self.half = points, width / 2.0

    def sdf(self, x, y):
        best = min(_segment_distance(x, y, *a, *b) for a, b in zip(self.points, self.points[1:]))
        return best - self.half

    def bbox(self):
        xs = [p[0] for p in self.points]
        ys = [p[1] for p in self.points]
        return (min(xs) - self.half, min(ys) - self.half, max(xs) + self.half, max(ys) + self.half)


class Polygon:
    def __init__(self, points):
        self.points = points

    def sdf(self, x, y):
        pts = self.points
        distance = float("inf")
        inside = False
        j = len(pts) - 1
        for i in range(len(pts)):
            xi, yi = pts[i]
            xj, yj = pts[j]
            distance = min(distance, _segment_distance(x, y, xi, yi, xj, yj))
            if (yi > y) != (yj > y) and x < (xj - xi) * (y - yi) / (yj - yi) + xi:
                inside = not inside
            j = i
        return -distance if inside else distance

    def bbox(self):
        xs = [p[0] for p in self.points]
        ys = [p[1] for p in self.points]
        return (min(xs), min(ys), max(xs), max(ys))


class Arc:
    """A circular arc of the given stroke width with round caps; angles in degrees,
    measured clockwise on screen from the positive x axis, drawn from start to end."""

    def __init__(self, cx, cy, r, start, end, width):
        self.cx, self.cy, self.r, self.half = cx, cy, r, width / 2.0
        self.start, self.end = start, end

    def point(self, degrees):
        a = math.radians(degrees)
        return (self.cx + self.r * math.cos(a), self.cy + self.r * math.sin(a))

    def sdf(self, x, y):
        angle = math.degrees(math.atan2(y - self.cy, x - self.cx))
        span = (self.end - self.start) % 360.0
        if (angle - self.start) % 360.0 <= span:
            return abs(math.hypot(x - self.cx, y - self.cy) - self.r) - self.half
        ends = (self.point(self.start), self.point(self.end))
        return min(math.hypot(x - px, y - py) for px, py in ends) - self.half

    def bbox(self):
        reach = self.r + self.half
        return (self.cx - reach, self.cy - reach, self.cx + reach, self.cy + reach)


class Union:
    def __init__(self, *shapes):
        self.shapes = shapes

    def sdf(self, x, y):
        return min(s.sdf(x, y) for s in self.shapes)

    def bbox(self):
        boxes = [s.bbox() for s in self.shapes]
        return (min(b[0] for b in boxes), min(b[1] for b in boxes),
                max(b[2] for b in boxes), max(b[3] for b in boxes))


class Subtract:
    def __init__(self, shape, *holes):
        self.shape, self.holes = shape, holes

    def sdf(self, x, y):
        d = self.shape.sdf(x, y)
        for hole in self.holes:
            d = max(d, -hole.sdf(x, y))
        return d

    def bbox(self):
        return self.shape.bbox()


def arrow_head(tip, direction_degrees, length, spread_degrees=42.0):
    """The two arms of an open arrow head ending in tip, pointing along the direction."""
    back = math.radians(direction_degrees + 180.0)
    spread = math.radians(spread_degrees)
    left = (tip[0] + length * math.cos(back - spread), tip[1] + length * math.sin(back - spread))
    right = (tip[0] + length * math.cos(back + spread), tip[1] + length * math.sin(back + spread))
    return [left, tip, right]


def solid_head(base, direction_degrees, length, half_width):
    """A filled triangle whose base is centred on `base`, pointing along the direction."""
    a = math.radians(direction_degrees)
    dx, dy = math.cos(a), math.sin(a)
    tip = (base[0] + length * dx, base[1] + length * dy)
    return Polygon([tip, (base[0] - half_width * dy, base[1] + half_width * dx),
                    (base[0] + half_width * dy, base[1] - half_width * dx)])


# ---------------------------------------------------------------------------------------
# Glyphs: each draws itself onto a canvas with the glyph colour and the accent colour.


def glyph_capture(c, ink, accent):
    body = RoundBox(7.5, 8.0, 24.5, 21.0, 2.5)
    bump = Polygon([(11.5, 8.5), (13.5, 5.0), (18.5, 5.0), (20.5, 8.5)])
    lens_gap = Circle(16.0, 14.5, 4.9)
    c.fill(Subtract(Union(body, bump), lens_gap), ink)
    c.fill(Circle(16.0, 14.5, 3.3), accent)
    c.fill(Circle(21.8, 10.6, 0.9), accent)


def glyph_recapture(c, ink, accent):
    arc = Arc(16.0, 13.5, 6.0, 20.0, 285.0, 2.2)
    c.fill(arc, ink)
    # A solid head at the arc's end, pointing along its clockwise travel.
    c.fill(solid_head(arc.point(285.0), 285.0 + 90.0, 4.6, 3.6), ink)


def glyph_cancel(c, ink, accent):
    c.fill(Stroke([(11.0, 8.0), (21.0, 18.0)], 2.4), ink)
    c.fill(Stroke([(21.0, 8.0), (11.0, 18.0)], 2.4), ink)


def _tray(c, ink, top, bottom, left, right):
    c.fill(Stroke([(left, top), (left, bottom), (right, bottom), (right, top)], 2.2), ink)


def glyph_upload(c, ink, accent):
    _tray(c, ink, 15.0, 20.5, 9.0, 23.0)
    c.fill(Stroke([(16.0, 17.0), (16.0, 5.5)], 2.2), accent)
    c.fill(Stroke(arrow_head((16.0, 5.0), -90.0, 5.5, 45.0), 2.2), accent)


def glyph_save(c, ink, accent):
    _tray(c, ink, 15.0, 20.5, 9.0, 23.0)
    c.fill(Stroke([(16.0, 5.0), (16.0, 15.5)], 2.2), ink)
    c.fill(Stroke(arrow_head((16.0, 16.0), 90.0, 5.5, 45.0), 2.2), ink)


def glyph_print(c, ink, accent):
    body = RoundBox(7.0, 9.5, 25.0, 18.5, 2.0)
    slot = RoundBox(9.5, 13.5, 22.5, 23.0, 0.5)
    c.fill(Subtract(body, slot), ink)
    c.fill(RoundBox(11.0, 5.0, 21.0, 8.8, 0.6), ink)
    paper = RoundBox(11.0, 14.5, 21.0, 22.0, 0.6)
    lines = (RoundBox(12.8, 16.6, 19.2, 17.4), RoundBox(12.8, 18.9, 17.5, 19.7))
    c.fill(Subtract(paper, *lines), ink)
    c.fill(Circle(22.4, 11.9, 0.95), accent)


def glyph_copy(c, ink, accent):
    front = RoundBox(8.5, 6.5, 18.5, 17.5, 1.5)
    back = Subtract(RoundBox(4.5, 2.5, 14.5, 13.5, 1.5), RoundBox(5.8, 3.8, 13.2, 12.2, 0.4),
                    RoundBox(7.0, 5.0, 20.0, 19.0, 2.5))
    c.fill(back, ink)
    c.fill(Subtract(front, RoundBox(10.0, 8.0, 17.0, 16.0, 0.4)), ink)
    c.fill(RoundBox(11.5, 10.2, 15.5, 11.0), accent)
    c.fill(RoundBox(11.5, 12.6, 15.5, 13.4), accent)


def glyph_arrow(c, ink, accent):
    c.fill(Stroke([(6.5, 18.5), (17.5, 7.5)], 2.2), ink)
    c.fill(Polygon([(19.8, 5.2), (17.9, 13.0), (12.0, 7.1)]), ink)


def glyph_text(c, ink, accent):
    c.fill(RoundBox(5.5, 8.0, 17.5, 10.4, 0.5), ink)
    c.fill(RoundBox(10.3, 8.0, 12.7, 22.5, 0.5), ink)
    c.fill(RoundBox(8.3, 21.3, 14.7, 23.0, 0.5), ink)


def glyph_frame(c, ink, accent):
    outer = RoundBox(4.5, 5.5, 18.5, 18.5, 1.5)
    c.fill(Subtract(outer, RoundBox(6.6, 7.6, 16.4, 16.4, 0.3)), ink)


def glyph_highlight(c, ink, accent):
    # A marker over the translucent band it leaves.
    c.fill(RoundBox(3.0, 13.0, 20.0, 17.0, 1.0), ink, 0.45)
    c.fill(Polygon([(15.0, 1.8), (19.6, 6.4), (13.2, 12.8), (8.6, 8.2)]), ink)
    c.fill(Polygon([(8.0, 9.0), (12.4, 13.4), (9.2, 14.6), (6.8, 12.2)]), ink)


def glyph_blur(c, ink, accent):
    # A drop with a light crescent cut out of its lower left.
    drop = Union(Circle(11.5, 12.6, 5.6), Polygon([(11.5, 2.2), (6.6, 10.0), (16.4, 10.0)]))
    crescent = Subtract(Circle(11.5, 12.6, 3.7), Circle(12.9, 11.4, 3.7))
    c.fill(Subtract(drop, crescent), ink)


def glyph_undo(c, ink, accent):
    arc = Arc(9.5, 8.6, 4.6, 180.0, 345.0, 1.6)
    c.fill(arc, ink)
    c.fill(solid_head((arc.point(180.0)[0], 7.6), 90.0, 3.0, 2.6), ink)


def glyph_redo(c, ink, accent):
    arc = Arc(7.5, 8.6, 4.6, 195.0, 360.0, 1.6)
    c.fill(arc, ink)
    c.fill(solid_head((arc.point(360.0)[0], 7.6), 90.0, 3.0, 2.6), ink)


# ---------------------------------------------------------------------------------------
# Button images


def button(width, height, glyph, state):
    """state: "normal", "hover" or "checked"."""
    c = Canvas(width, height)
    plate = RoundBox(0.5, 0.5, width - 0.5, height - 0.5, min(5.0, height / 3.0))
    ink, accent = GLYPH, ACCENT
    if state == "hover":
        c.fill(plate, ACCENT, HOVER_PLATE_ALPHA)
        ink = GLYPH_HOVER
    elif state == "checked":
        c.fill(plate, ACCENT)
        ink = accent = GLYPH_CHECKED
    glyph(c, ink, accent)
    return c


# Selection bar and action toolbar: "<name>_WxH.png" and "<name>Hover_WxH.png".
BAR_BUTTONS = [
    ("captureImage", 32, 26, glyph_capture),
    ("reCapture", 32, 26, glyph_recapture),
    ("cancel", 32, 26, glyph_cancel),
    ("upload", 32, 26, glyph_upload),
    ("save", 32, 26, glyph_save),
    ("print", 32, 26, glyph_print),
    ("copy", 23, 20, glyph_copy),
]

# Edit toolbar tools, at the sizes of their buttons; checkable tools also get
# "<name>Checked_WxH.png".
TOOL_BUTTONS = [
    ("tool_arrow", 25, 25, glyph_arrow, True),
    ("tool_text", 23, 31, glyph_text, True),
    ("tool_frame", 23, 24, glyph_frame, True),
    ("tool_highlight", 23, 19, glyph_highlight, True),
    ("tool_blur", 23, 20, glyph_blur, True),
    ("tool_undo", 17, 11, glyph_undo, False),
    ("tool_redo", 17, 11, glyph_redo, False),
]


# ---------------------------------------------------------------------------------------
# Bar backgrounds and their window masks


def bar_background(width, height, radius, masked):
    c = Canvas(width, height)
    outline = RoundBox(0.0, 0.0, width, height, radius)
    if masked:
        c.fill(outline, BAR)
        c.threshold_alpha()
        return c
    c.fill(outline, BAR, BAR_ALPHA)
    # A faint light edge one pixel wide, and the accent along the top.
    edge = Subtract(outline, RoundBox(1.0, 1.0, width - 1.0, height - 1.0, radius - 1.0))
    c.fill(edge, EDGE, EDGE_ALPHA)
    c.fill(RoundBox(radius, 1.0, width - radius, 3.0, 1.0), ACCENT, 0.85)
    return c


# ---------------------------------------------------------------------------------------
# The product icon: a flame


def flame_outline(cx, tip_y, bottom_y, half_width, lean, steps=72):
    height = bottom_y - tip_y
    round_from = 0.62  # below this fraction of the height the flame's bottom is round
    left, right = [], []
    for i in range(steps + 1):
        u = i / steps
        if u <= round_from:
            w = half_width * (u / round_from) ** 1.15
        else:
            v = (u - round_from) / (1.0 - round_from)
            w = half_width * math.sqrt(max(0.0, 1.0 - v * v))
        shift = lean * (1.0 - u) ** 2.2 * math.sin(u * math.pi * 1.2)
        y = tip_y + u * height
        left.append((cx + shift - w, y))
        right.append((cx + shift + w, y))
    return Polygon(right + left[::-1])


def flame_icon(size=64):
    c = Canvas(size, size)
    s = size / 64.0
    outer = flame_outline(32 * s, 3.5 * s, 61.0 * s, 19.5 * s, 7.0 * s)

    def outer_colour(x, y):
        t = max(0.0, min(1.0, (y - 4 * s) / (56 * s)))
        return (255, int(176 - 96 * t), int(48 - 8 * t))

    c.fill(outer, outer_colour)
    middle = flame_outline(32.5 * s, 22.0 * s, 59.0 * s, 12.0 * s, -4.0 * s)
    c.fill(middle, (255, 196, 64))
    inner = flame_outline(32.0 * s, 36.0 * s, 57.5 * s, 6.5 * s, 2.5 * s)
    c.fill(inner, (255, 244, 190))
    return c


# ---------------------------------------------------------------------------------------


def images():
    """Every image of the bundle: file name -> canvas."""
    out = {}
    for name, w, h, glyph in BAR_BUTTONS:
        out["%s_%dx%d.png" % (name, w, h)] = button(w, h, glyph, "normal")
        out["%sHover_%dx%d.png" % (name, w, h)] = button(w, h, glyph, "hover")
    for name, w, h, glyph, checkable in TOOL_BUTTONS:
        out["%s_%dx%d.png" % (name, w, h)] = button(w, h, glyph, "normal")
        out["%sHover_%dx%d.png" % (name, w, h)] = button(w, h, glyph, "hover")
        if checkable:
            out["%sChecked_%dx%d.png" % (name, w, h)] = button(w, h, glyph, "checked")
    out["background.png"] = bar_background(306, 43, 7.0, masked=False)
    out["background_masked.png"] = bar_background(306, 43, 7.0, masked=True)
    out["tool_background.png"] = bar_background(51, 218, 8.0, masked=False)
    out["tool_background_masked.png"] = bar_background(51, 218, 8.0, masked=True)
    out["tq_flame_icon.png"] = flame_icon(64)
    return out


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    default = os.path.join(here, "..", "..", "images", "Resources")
    folder = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else default)
    os.makedirs(folder, exist_ok=True)
    for name, canvas in sorted(images().items()):
        with open(os.path.join(folder, name), "wb") as f:
            f.write(canvas.png())
        print(os.path.join(folder, name))
    return 0


if __name__ == "__main__":
    sys.exit(main())
