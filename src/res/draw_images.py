#!/usr/bin/env python3
"""Draws the program's images into img/ next to this script.

Standard library only (zlib + struct PNG writer), so the artwork can be redrawn on any machine
with Python 3. Every shape is a signed distance function; a pixel's coverage is taken from the
distance at its centre, which gives cheap anti-aliased edges. The output is deterministic:
running the script again rewrites the same bytes.

Usage: python3 draw_images.py [output-dir]
       python3 draw_images.py --icons <hicolor-dir>   (the icon theme sizes of the program icon)
"""

import math
import os
import struct
import sys
import zlib

ORANGE = (245, 106, 0)
WHITE = (255, 255, 255)
GREY = (160, 160, 160)
DARK_GREY = (102, 102, 102)
LIGHT_GREY = (200, 200, 200)
RIM = (150, 150, 150)
ALARM_RED = (217, 48, 37)


# --- signed distance primitives (negative inside) -------------------------------------------

def circle(cx, cy, r):
    return lambda x, y: math.hypot(x - cx, y - cy) - r


def capsule(ax, ay, bx, by, r):
    """A stroke from (ax, ay) to (bx, by) with round ends, half-width r."""
    dx, dy = bx - ax, by - ay
    length2 = dx * dx + dy * dy

    def sdf(x, y):
        px, py = x - ax, y - ay
        t = 0.0 if length2 == 0 else max(0.0, min(1.0, (px * dx + py * dy) / length2))
        return math.hypot(px - dx * t, py - dy * t) - r
    return sdf


def rrect(x0, y0, x1, y1, r):
    """A rectangle with corners rounded by r."""
    cx, cy = (x0 + x1) / 2, (y0 + y1) / 2
    hx, hy = (x1 - x0) / 2 - r, (y1 - y0) / 2 - r

    def sdf(x, y):
        qx, qy = abs(x - cx) - hx, abs(y - cy) - hy
        outside = math.hypot(max(qx, 0.0), max(qy, 0.0))
        return outside + min(max(qx, qy), 0.0) - r
    return sdf


def arc(cx, cy, radius, half_angle, width, direction):
    """A stroke along a circle, centred on the direction given in degrees (0 = right, 90 = up),
    spanning half_angle degrees to each side, with round ends."""
    s, c = math.sin(math.radians(half_angle)), math.cos(math.radians(half_angle))
    ux, uy = math.cos(math.radians(direction)), -math.sin(math.radians(direction))

    def sdf(x, y):
        dx, dy = x - cx, y - cy
        along = dx * ux + dy * uy
        across = abs(-dx * uy + dy * ux)
        if c * across > s * along:
            d = math.hypot(across - s * radius, along - c * radius)
        else:
            d = abs(math.hypot(across, along) - radius)
        return d - width / 2
    return sdf


def polygon(points):
    """A convex polygon, its corners given in either turning direction."""
    area = sum(ax * by - bx * ay for (ax, ay), (bx, by) in zip(points, points[1:] + points[:1]))
    if area < 0:
        points = points[::-1]
    edges = []
    for i, (ax, ay) in enumerate(points):
        bx, by = points[(i + 1) % len(points)]
        length = math.hypot(bx - ax, by - ay)
        edges.append((ax, ay, (by - ay) / length, -(bx - ax) / length))

    def sdf(x, y):
        return max((x - ax) * nx + (y - ay) * ny for ax, ay, nx, ny in edges)
    return sdf


def union(*shapes):
    return lambda x, y: min(s(x, y) for s in shapes)


def intersect(*shapes):
    return lambda x, y: max(s(x, y) for s in shapes)


def subtract(shape, hole):
    return lambda x, y: max(shape(x, y), -hole(x, y))


# --- canvas -----------------------------------------------------------------------------------

class Canvas:
    def __init__(self, width, height, smooth=True):
        self.width, self.height = width, height
        self.smooth = smooth
        # premultiplied colour and alpha, 0..1
        self.pixels = [[0.0, 0.0, 0.0, 0.0] for _ in range(width * height)]

    def coverage(self, d):
        if not self.smooth:
            return 1.0 if d <= 0 else 0.0
        return max(0.0, min(1.0, 0.5 - d))

    def fill(self, colour, shape):
        r, g, b = (c / 255 for c in colour)
        for y in range(self.height):
            for x in range(self.width):
                a = self.coverage(shape(x + 0.5, y + 0.5))
                if a > 0:
                    p = self.pixels[y * self.width + x]
                    keep = 1 - a
                    p[0] = r * a + p[0] * keep
                    p[1] = g * a + p[1] * keep
                    p[2] = b * a + p[2] * keep
                    p[3] = a + p[3] * keep

    def erase(self, shape):
        """Cuts a hole: what lies under the shape becomes transparent."""
        for y in range(self.height):
            for x in range(self.width):
                a = self.coverage(shape(x + 0.5, y + 0.5))
                if a > 0:
                    p = self.pixels[y * self.width + x]
                    for i in range(4):
                        p[i] *= 1 - a

    def png(self):
        rows = bytearray()
        for y in range(self.height):
            rows.append(0)  # filter: none
            for x in range(self.width):
                r, g, b, a = self.pixels[y * self.width + x]
                if a <= 0:
                    rows += b"\0\0\0\0"
                    continue
                rows += bytes(round(min(1.0, c / a) * 255) for c in (r, g, b))
                rows.append(round(a * 255))
        header = struct.pack(">IIBBBBB", self.width, self.height, 8, 6, 0, 0, 0)  # 8-bit RGBA
        # Level 3, not 9: the files grow by a few hundred bytes, but zlib inflates them up to four
        # times faster (the 480x500 login shape in 0.5 ms instead of 2), and the program decodes
        # them on its way to the login dialog.
        return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header)
                + chunk(b"IDAT", zlib.compress(bytes(rows), 3)) + chunk(b"IEND", b""))


def chunk(kind, data):
    body = kind + data
    return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)


# --- the artwork --------------------------------------------------------------------------------

def scaled(shape, k):
    """The shape drawn k times smaller: distances shrink with it, so edges stay one pixel soft."""
    return lambda x, y: shape(x * k, y * k) / k


def app(size=128):
    """Logo: a white yen sign on an orange rounded square, drawn on a 128-unit grid."""
    c = Canvas(size, size)
    k = 128 / size
    c.fill(ORANGE, scaled(rrect(4, 4, 124, 124, 26), k))
    w = 5.5
    c.fill(WHITE, scaled(union(capsule(42, 28, 64, 60, w), capsule(86, 28, 64, 60, w),
                               capsule(64, 60, 64, 102, w),
                               capsule(44, 68, 84, 68, w), capsule(44, 85, 84, 85, w)), k))
    return c


def warning():
    """Tray icon while the payment feed is down: the logo's shape in red with a white
    exclamation mark, so it reads as trouble at 16 pixels and apart from the orange logo."""
    c = Canvas(128, 128)
    c.fill(ALARM_RED, rrect(4, 4, 124, 124, 26))
    c.fill(WHITE, union(capsule(64, 26, 64, 78, 9), circle(64, 101, 10)))
    return c


def close():
    """A white cross with a grey rim: it sits on the orange title strips and on the login
    dialog's light background alike."""
    c = Canvas(127, 126)
    c.fill(RIM, union(capsule(34, 33, 93, 93, 10), capsule(93, 33, 34, 93, 10)))
    c.fill(WHITE, union(capsule(34, 33, 93, 93, 6), capsule(93, 33, 34, 93, 6)))
    return c


def minimise():
    """A white bar: hide the window."""
    c = Canvas(127, 126)
    c.fill(WHITE, capsule(32, 63, 95, 63, 7))
    return c


def setting():
    """A white gear with eight teeth."""
    c = Canvas(127, 126)
    cx, cy = 63.5, 63
    teeth = [intersect(tooth(cx, cy, math.radians(i * 45 + 22.5)), circle(cx, cy, 45))
             for i in range(8)]
    body = union(circle(cx, cy, 35), *teeth)
    c.fill(WHITE, subtract(body, circle(cx, cy, 14)))
    return c


def tooth(cx, cy, angle):
    """One gear tooth: a trapezoid pointing away from the centre along angle."""
    ux, uy = math.cos(angle), math.sin(angle)
    vx, vy = -uy, ux
    corners = [(28, -11), (28, 11), (47, 8), (47, -8)]
    return polygon([(cx + a * ux + b * vx, cy + a * uy + b * vy) for a, b in corners])


def out():
    """A white log-out sign: an open door frame with an arrow leaving it."""
    c = Canvas(127, 126)
    w = 6
    c.fill(WHITE, union(capsule(58, 28, 34, 28, w), capsule(34, 28, 34, 98, w),
                        capsule(34, 98, 58, 98, w),
                        capsule(54, 63, 98, 63, w),
                        capsule(80, 44, 99, 63, w), capsule(99, 63, 80, 82, w)))
    return c


def date():
    """A calendar: orange cover, white page, grey days and one orange day (today)."""
    c = Canvas(128, 128)
    c.fill(ORANGE, rrect(12, 22, 116, 116, 14))
    c.fill(WHITE, rrect(21, 46, 107, 107, 7))
    for row in range(3):
        for col in range(3):
            x, y = 31 + col * 24, 54 + row * 17
            c.fill(ORANGE if (row, col) == (1, 2) else GREY, rrect(x, y, x + 18, y + 12, 3))
    c.fill(DARK_GREY, union(capsule(42, 12, 42, 32, 6), capsule(86, 12, 86, 32, 6)))
    return c


def voice():
    """An orange speaker sending two sound waves."""
    c = Canvas(128, 107)
    cy = 53.5
    speaker = union(rrect(12, cy - 16, 40, cy + 16, 4),
                    polygon([(30, cy - 16), (62, cy - 40), (62, cy + 40), (30, cy + 16)]))
    c.fill(ORANGE, speaker)
    c.fill(ORANGE, union(arc(64, cy, 24, 45, 9, 0), arc(64, cy, 44, 48, 9, 0)))
    return c


def checked():
    """A ticked box: white tick on orange."""
    c = Canvas(128, 128)
    c.fill(ORANGE, rrect(8, 8, 120, 120, 18))
    c.fill(WHITE, union(capsule(34, 66, 55, 87, 8.5), capsule(55, 87, 95, 43, 8.5)))
    return c


def unchecked():
    """An empty box: white with a grey frame."""
    c = Canvas(128, 128)
    c.fill(LIGHT_GREY, rrect(8, 8, 120, 120, 18))
    c.fill(WHITE, rrect(16, 16, 112, 112, 11))
    return c


def account():
    """A grey person: the user-name field's icon."""
    c = Canvas(118, 128)
    c.fill(GREY, circle(59, 44, 22))
    c.fill(GREY, intersect(circle(59, 118, 42), lambda x, y: y - 112))
    return c


def password():
    """A grey padlock with its keyhole cut out."""
    c = Canvas(118, 128)
    c.fill(GREY, union(arc(59, 50, 24, 90, 9, 90),
                       capsule(35, 50, 35, 64, 4.5), capsule(83, 50, 83, 64, 4.5)))
    c.fill(GREY, rrect(22, 60, 96, 114, 10))
    c.erase(union(circle(59, 82, 7), capsule(59, 82, 59, 98, 3.5)))
    return c


def login_head():
    """The login logo: a white person on an orange disc."""
    c = Canvas(128, 127)
    cx, cy = 64, 63.5
    disc = circle(cx, cy, 61)
    c.fill(ORANGE, disc)
    c.fill(WHITE, circle(cx, cy - 14, 19))
    c.fill(WHITE, intersect(circle(cx, cy + 44, 36), circle(cx, cy, 55)))
    return c


def login_mask():
    """The login window's shape: opaque inside a rounded rectangle, transparent outside.
    Hard edges, because a window mask is one bit per pixel."""
    c = Canvas(480, 500, smooth=False)
    c.fill(WHITE, rrect(0, 0, 480, 500, 8))
    return c


IMAGES = {
    "app.png": app,
    "warning.png": warning,
    "close.png": close,
    "min.png": minimise,
    "setting.png": setting,
    "out.png": out,
    "date.png": date,
    "voice.png": voice,
    "checked.png": checked,
    "unchecked.png": unchecked,
    "account.png": account,
    "password.png": password,
    "login-head.png": login_head,
    "login_mask.png": login_mask,
}


# The menu and the tray pick the size nearest their own from the icon theme.
ICON_SIZES = (16, 22, 24, 32, 48, 64, 128, 256)


def icons(target):
    """The program's icon in the hicolor theme layout: <target>/<n>x<n>/apps/pim-collect.png."""
    for n in ICON_SIZES:
        folder = os.path.join(target, "%dx%d" % (n, n), "apps")
        os.makedirs(folder, exist_ok=True)
        with open(os.path.join(folder, "pim-collect.png"), "wb") as f:
            f.write(app(n).png())


def main():
    if len(sys.argv) > 2 and sys.argv[1] == "--icons":
        icons(sys.argv[2])
        return
    target = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "img")
    os.makedirs(target, exist_ok=True)
    for name, draw in IMAGES.items():
        with open(os.path.join(target, name), "wb") as f:
            f.write(draw().png())


if __name__ == "__main__":
    main()
