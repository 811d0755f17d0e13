#!/usr/bin/env python3
"""Draws the splash page's two images and builds resources/splash.html from its template.

The images are white shapes on a transparent background, 8-bit RGBA PNGs without interlacing: the
logo mark (62 x 62) and the spinner ring (113 x 113). Edges are smoothed by 4 x 4 supersampling.
The output is deterministic, so running the script again changes nothing unless the drawing, the
template or zlib changes. Standard library only.

Usage: python3 resources/tools/make_splash.py
"""

import base64
import math
import pathlib
import struct
import zlib

RESOURCES = pathlib.Path(__file__).resolve().parent.parent
TEMPLATE = RESOURCES / "splash.html.in"
PAGE = RESOURCES / "splash.html"
LOGO = RESOURCES / "images" / "splash-logo.png"
RING = RESOURCES / "images" / "splash-ring.png"

SUPERSAMPLE = 4
LIGHT = (255, 255, 255)


def png(width, height, rgba_rows):
    """Encodes rows of (r, g, b, a) tuples as a PNG: colour type 6, bit depth 8, no interlace."""

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    raw = b"".join(b"\x00" + bytes(channel for pixel in row for channel in pixel) for row in rgba_rows)
    header = struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(raw, 9))
            + chunk(b"IEND", b""))


def draw(size, alpha_at):
    """Rows of light pixels whose alpha is the supersampled mean of alpha_at(x, y) in [0, 1]."""
    rows = []
    for py in range(size):
        row = []
        for px in range(size):
            total = 0.0
            for sy in range(SUPERSAMPLE):
                for sx in range(SUPERSAMPLE):
                    total += alpha_at(px + (sx + 0.5) / SUPERSAMPLE, py + (sy + 0.5) / SUPERSAMPLE)
            alpha = round(255 * total / SUPERSAMPLE**2)
            row.append(LIGHT + (alpha,) if alpha else (0, 0, 0, 0))
        rows.append(row)
    return rows


def distance_to_segment(x, y, ax, ay, bx, by):
    dx, dy = bx - ax, by - ay
    t = max(0.0, min(1.0, ((x - ax) * dx + (y - ay) * dy) / (dx * dx + dy * dy)))
    return math.hypot(x - (ax + t * dx), y - (ay + t * dy))


def logo():
    """A "K" of three round-capped strokes."""
    strokes = [(19, 10, 19, 52), (22, 33, 44, 11), (28, 28, 45, 51)]
    half_width = 4.5

    def alpha_at(x, y):
        return 1.0 if any(distance_to_segment(x, y, *s) <= half_width for s in strokes) else 0.0

    return png(62, 62, draw(62, alpha_at))


def ring():
    """A ring whose opacity fades along five sixths of the circle, leaving a gap: it reads as turning."""
    size = 113
    centre = size / 2
    outer, inner = 54.0, 47.0
    sweep = 5 / 6

    def alpha_at(x, y):
        radius = math.hypot(x - centre, y - centre)
        if not inner <= radius <= outer:
            return 0.0
        turn = (math.atan2(y - centre, x - centre) / (2 * math.pi)) % 1.0
        if turn > sweep:
            return 0.0
        return 0.2 + 0.8 * turn / sweep

    return png(size, size, draw(size, alpha_at))


def page(logo_png, ring_png):
    text = TEMPLATE.read_text(encoding="ascii")
    for name, image in (("@LOGO_PNG_BASE64@", logo_png), ("@RING_PNG_BASE64@", ring_png)):
        if text.count(name) != 1:
            raise SystemExit(f"{TEMPLATE}: expected {name} exactly once")
        text = text.replace(name, base64.b64encode(image).decode("ascii"))
    if "\t" in text or "\r" in text or not text.endswith("\n"):
        raise SystemExit(f"{TEMPLATE}: the page must use LF line ends, no tabs, and end with a line feed")
    return text


def main():
    logo_png, ring_png = logo(), ring()
    LOGO.parent.mkdir(exist_ok=True)
    LOGO.write_bytes(logo_png)
    RING.write_bytes(ring_png)
    # newline="" keeps the LF line ends on every platform.
    with open(PAGE, "w", encoding="ascii", newline="") as out:
        out.write(page(logo_png, ring_png))
    print(f"{PAGE.relative_to(RESOURCES.parent)}: {PAGE.stat().st_size} bytes")


if __name__ == "__main__":
    main()
