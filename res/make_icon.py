#!/usr/bin/env python3
"""Draws Lumbra's icon and writes res/lumbra.ico.

The picture: a text page under a tab bar (the file opens as a tab), a new
tab with an arrow pointing into it, and a green "V" for the editor. It is
drawn from simple geometry in a 48-unit square and rendered twice:

  48 x 48 at 8 bits per pixel, with a 256-colour palette and a 1-bit mask;
  32 x 32 at 32 bits per pixel, with alpha (and the matching 1-bit mask).

Edges are smoothed by supersampling. The output is deterministic: the same
bytes on every run. Python 3 standard library only.

Usage: python3 res/make_icon.py [OUTPUT.ico]   (default: res/lumbra.ico)
"""

import struct
import sys
from pathlib import Path

# ---------------------------------------------------------------- the picture

INK = (40, 44, 52)          # outlines
PAGE = (252, 252, 248)
TEXT = (128, 136, 148)
TAB_BACK = (120, 160, 214)
TAB_BACK_INK = (40, 80, 140)
ARROW = (240, 140, 30)
ARROW_INK = (150, 70, 10)
V_FILL = (40, 170, 60)
V_INK = (10, 80, 25)


def rect(x0, y0, x1, y1):
    return [(x0, y0), (x1, y0), (x1, y1), (x0, y1)]


def outline(points, closed=True):
    """The polygon's edges as segments, for stroking."""
    segs = list(zip(points, points[1:]))
    if closed:
        segs.append((points[-1], points[0]))
    return segs


def shapes():
    """The layers, back to front: ('fill', colour, polygon) or
    ('stroke', colour, width, segments)."""
    layers = []

    # The new tab behind the page, at the right of the tab bar.
    back_tab = [(22, 13), (25.5, 4.5), (40.5, 4.5), (44, 13)]
    layers.append(("fill", TAB_BACK, back_tab))
    layers.append(("stroke", TAB_BACK_INK, 1.6, outline(back_tab, closed=False)))

    # The page with its own tab at the left: one outline.
    page = [(3, 44), (3, 13), (6.5, 4.5), (20, 4.5), (23.5, 13),
            (44, 13), (44, 44)]
    layers.append(("fill", PAGE, page))
    layers.append(("stroke", INK, 1.8, outline(page)))

    # Text lines on the page.
    for y, x0, x1 in ((19.5, 8, 34), (25, 12, 27), (30.5, 12, 22), (36, 8, 18)):
        layers.append(("stroke", TEXT, 2.6, [((x0, y), (x1, y))]))

    # The arrow pointing down into the new tab.
    arrow = [(31, 0), (36, 0), (36, 4), (39.5, 4), (33.5, 10.5),
             (27.5, 4), (31, 4)]
    layers.append(("fill", ARROW, arrow))
    layers.append(("stroke", ARROW_INK, 1.2, outline(arrow)))

    # The green V, over the lower right corner of the page.
    v = [(22.5, 22), (31, 22), (35.5, 36), (40, 22), (47.5, 22),
         (39, 47), (32, 47)]
    layers.append(("fill", V_FILL, v))
    layers.append(("stroke", V_INK, 1.6, outline(v)))
    return layers


# ---------------------------------------------------------------- rendering

def inside(px, py, poly):
    """Even-odd rule."""
    hit = False
    n = len(poly)
    for i in range(n):
        x0, y0 = poly[i]
        x1, y1 = poly[(i + 1) % n]
        if (y0 > py) != (y1 > py):
            if px < x0 + (py - y0) * (x1 - x0) / (y1 - y0):
                hit = not hit
    return hit


def near(px, py, segs, half):
    for (x0, y0), (x1, y1) in segs:
        dx, dy = x1 - x0, y1 - y0
        t = ((px - x0) * dx + (py - y0) * dy) / (dx * dx + dy * dy)
        t = 0.0 if t < 0 else 1.0 if t > 1 else t
        ex, ey = px - (x0 + t * dx), py - (y0 + t * dy)
        if ex * ex + ey * ey <= half * half:
            return True
    return False


def render(size, samples):
    """RGBA rows, top row first, each pixel (r, g, b, a) in 0..255."""
    layers = shapes()
    scale = 48.0 / size  # design units per pixel; no stroke thinner than 1.4 px
    step = 1.0 / samples
    image = []
    for y in range(size):
        row = []
        for x in range(size):
            r = g = b = hits = 0
            for sy in range(samples):
                for sx in range(samples):
                    # Sample point in the 48-unit design square.
                    px = (x + (sx + 0.5) * step) * scale
                    py = (y + (sy + 0.5) * step) * scale
                    colour = None
                    for layer in reversed(layers):
                        if layer[0] == "fill":
                            if inside(px, py, layer[2]):
                                colour = layer[1]
                                break
                        elif near(px, py, layer[3], max(layer[2], 1.4 * scale) / 2):
                            colour = layer[1]
                            break
                    if colour:
                        r += colour[0]
                        g += colour[1]
                        b += colour[2]
                        hits += 1
            if hits:
                row.append((round(r / hits), round(g / hits), round(b / hits),
                            round(255 * hits / (samples * samples))))
            else:
                row.append((0, 0, 0, 0))
        image.append(row)
    return image


# ---------------------------------------------------------------- palette

def median_cut(counts, size):
    """A palette of at most `size` colours for the colour counts given."""
    boxes = [sorted(counts.items())]
    while len(boxes) < size:
        # Split the box with the widest channel range (ties: the first).
        best, best_range, best_ch = None, 0, 0
        for i, box in enumerate(boxes):
            if len(box) < 2:
                continue
            for ch in range(3):
                vals = [c[ch] for c, _ in box]
                spread = max(vals) - min(vals)
                if spread > best_range:
                    best, best_range, best_ch = i, spread, ch
        if best is None:
            break
        box = sorted(boxes.pop(best), key=lambda item: (item[0][best_ch], item[0]))
        total = sum(n for _, n in box)
        acc, cut = 0, 1
        for j, (_, n) in enumerate(box):
            acc += n
            if acc * 2 >= total:
                cut = min(max(j + 1, 1), len(box) - 1)
                break
        boxes[best:best] = [box[:cut], box[cut:]]
    palette = []
    for box in boxes:
        total = sum(n for _, n in box)
        palette.append(tuple(round(sum(c[ch] * n for c, n in box) / total)
                             for ch in range(3)))
    return palette


def nearest(colour, palette):
    return min(range(len(palette)),
               key=lambda i: sum((colour[ch] - palette[i][ch]) ** 2 for ch in range(3)))


# ---------------------------------------------------------------- ICO format

def and_mask(image):
    """1 bit per pixel, 1 where the pixel is transparent; rows bottom-up,
    each padded to 4 bytes."""
    size = len(image)
    stride = (size + 31) // 32 * 4
    out = bytearray()
    for row in reversed(image):
        bits = bytearray(stride)
        for x, px in enumerate(row):
            if px[3] == 0:
                bits[x // 8] |= 0x80 >> (x % 8)
        out += bits
    return bytes(out)


def bitmap_header(size, bpp, colours):
    # The height counts the colour bitmap and the mask.
    return struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, bpp, 0, 0, 0, 0,
                       colours, 0)


def image_8bpp(image):
    """Opaque where at least half covered; the palette is cut from the
    colours of the opaque pixels. Index 0 is black for the clear pixels."""
    size = len(image)
    solid = [[px[:3] + (255,) if px[3] >= 128 else (0, 0, 0, 0) for px in row]
             for row in image]
    counts = {}
    for row in solid:
        for px in row:
            if px[3]:
                counts[px[:3]] = counts.get(px[:3], 0) + 1
    palette = [(0, 0, 0)] + median_cut(counts, 255)
    palette += [(0, 0, 0)] * (256 - len(palette))
    cache = {}
    pixels = bytearray()
    for row in reversed(solid):
        for px in row:
            if px[3] == 0:
                pixels.append(0)
            else:
                if px[:3] not in cache:
                    cache[px[:3]] = 1 + nearest(px[:3], palette[1:])
                pixels.append(cache[px[:3]])
        pixels += bytes(-size % 4)
    pal = b"".join(bytes((b, g, r, 0)) for r, g, b in palette)
    return bitmap_header(size, 8, 256) + pal + bytes(pixels) + and_mask(solid)


def image_32bpp(image):
    size = len(image)
    pixels = bytearray()
    for row in reversed(image):
        for r, g, b, a in row:
            pixels += bytes((b, g, r, a)) if a else bytes(4)
    return bitmap_header(size, 32, 0) + bytes(pixels) + and_mask(image)


def ico(entries):
    """entries: (size, bpp, palette size, image bytes)."""
    out = struct.pack("<HHH", 0, 1, len(entries))
    offset = 6 + 16 * len(entries)
    data = b""
    for size, bpp, colours, img in entries:
        out += struct.pack("<BBBBHHII", size % 256, size % 256, colours % 256, 0,
                           1, bpp, len(img), offset + len(data))
        data += img
    return out + data


def main():
    target = Path(sys.argv[1]) if len(sys.argv) > 1 else Path(__file__).with_name("lumbra.ico")
    big = image_8bpp(render(48, 4))
    small = image_32bpp(render(32, 8))
    target.write_bytes(ico([(48, 8, 256, big), (32, 32, 0, small)]))
    print(f"wrote {target}")


if __name__ == "__main__":
    main()
