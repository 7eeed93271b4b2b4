#!/usr/bin/env python3
"""Draws the module's icon (sfx.ico, 16/32 px) and the start dialog's side bitmap (sfx.bmp).

Pure Python, no imaging library: polygons are filled with 4x4 supersampling. Run it from this
folder when the artwork changes; the generated files are committed.
"""
import math
import struct
import zlib


class Canvas:
    def __init__(self, w, h):
        self.w, self.h = w, h
        self.px = [[0.0, 0.0, 0.0, 0.0] for _ in range(w * h)]  # premultiplied-free RGBA 0..1

    def blend(self, x, y, rgb, a):
        if a <= 0 or not (0 <= x < self.w and 0 <= y < self.h):
            return
        p = self.px[y * self.w + x]
        da = p[3]
        oa = a + da * (1 - a)
        if oa <= 0:
            return
        for i in range(3):
            p[i] = (rgb[i] * a + p[i] * da * (1 - a)) / oa
        p[3] = oa

    def polygon(self, pts, rgb, alpha=1.0, shade=None):
        xs = [p[0] for p in pts]
        ys = [p[1] for p in pts]
        x0, x1 = max(0, int(min(xs))), min(self.w - 1, int(math.ceil(max(xs))))
        y0, y1 = max(0, int(min(ys))), min(self.h - 1, int(math.ceil(max(ys))))
        n = len(pts)
        for y in range(y0, y1 + 1):
            for x in range(x0, x1 + 1):
                hits = 0
                for sy in range(4):
                    for sx in range(4):
                        px, py = x + (sx + 0.5) / 4, y + (sy + 0.5) / 4
                        inside = False
                        j = n - 1
                        for i in range(n):
                            xi, yi = pts[i]
                            xj, yj = pts[j]
                            if (yi > py) != (yj > py) and px < (xj - xi) * (py - yi) / (yj - yi) + xi:
                                inside = not inside
                            j = i
                        hits += inside
                if hits:
                    c = shade(x, y) if shade else rgb
                    self.blend(x, y, c, alpha * hits / 16)


def mix(a, b, t):
    return tuple(a[i] + (b[i] - a[i]) * t for i in range(3))


def rgb(h):
    return tuple(int(h[i:i + 2], 16) / 255 for i in (0, 2, 4))


def draw_box(c, cx, cy, s, arrow=True):
    """An open cardboard box seen from above-front with a green arrow dropping into it."""
    top = rgb("f6c765")
    left = rgb("d99a2b")
    right = rgb("b8781a")
    inner = rgb("7a4c0e")
    # box faces (isometric): corners relative to size s
    t = [(cx, cy - 0.10 * s), (cx + 0.46 * s, cy + 0.08 * s), (cx, cy + 0.26 * s), (cx - 0.46 * s, cy + 0.08 * s)]
    c.polygon(t, inner)  # the open top shows the dark inside
    c.polygon([t[3], t[2], (cx, cy + 0.70 * s), (cx - 0.46 * s, cy + 0.50 * s)], left)
    c.polygon([t[2], t[1], (cx + 0.46 * s, cy + 0.50 * s), (cx, cy + 0.70 * s)], right)
    # flaps
    c.polygon([t[3], t[0], (cx - 0.30 * s, cy - 0.26 * s), (cx - 0.70 * s, cy - 0.06 * s)], top)
    c.polygon([t[0], t[1], (cx + 0.70 * s, cy - 0.06 * s), (cx + 0.30 * s, cy - 0.26 * s)], mix(top, right, 0.35))
    if arrow:
        g1, g2 = rgb("5fd068"), rgb("1f8a2e")
        shade = lambda x, y: mix(g1, g2, min(1, max(0, (y - (cy - 0.95 * s)) / (0.9 * s))))
        w, hw = 0.13 * s, 0.30 * s
        c.polygon([(cx - w, cy - 0.95 * s), (cx + w, cy - 0.95 * s), (cx + w, cy - 0.35 * s),
                   (cx + hw, cy - 0.35 * s), (cx, cy + 0.02 * s), (cx - hw, cy - 0.35 * s),
                   (cx - w, cy - 0.35 * s)], g1, shade=shade)


def icon_image(size):
    c = Canvas(size, size)
    draw_box(c, size * 0.5, size * 0.40, size * 0.62)
    return c


def png_image(c):
    """The canvas as an 8-bit RGBA PNG: the icon frames are stored this way (loaded natively by
    every supported Windows version) at a seventh of their uncompressed size."""
    w, h = c.w, c.h
    rows = []
    for y in range(h):
        row = bytearray()
        for x in range(w):
            row += bytes(int(v * 255 + 0.5) for v in c.px[y * w + x])
        rows.append(bytes(row))

    def filtered(kind, row, prev):
        out = bytearray()
        for i, x in enumerate(row):
            a = row[i - 4] if i >= 4 else 0
            b = prev[i]
            d = prev[i - 4] if i >= 4 else 0
            if kind == 0:
                p = 0
            elif kind == 1:
                p = a
            elif kind == 2:
                p = b
            elif kind == 3:
                p = (a + b) // 2
            else:
                pa, pb, pc = abs(b - d), abs(a - d), abs(a + b - 2 * d)
                p = a if pa <= pb and pa <= pc else (b if pb <= pc else d)
            out.append((x - p) & 255)
        return bytes(out)

    # One filter for all rows, or the best-looking one per row: whichever compresses smaller.
    best = None
    for strategy in range(6):
        raw, prev = bytearray(), bytes(4 * w)
        for row in rows:
            kind = strategy if strategy < 5 else min(
                range(5), key=lambda k: sum(min(v, 256 - v) for v in filtered(k, row, prev)))
            raw += bytes((kind,)) + filtered(kind, row, prev)
            prev = row
        packed = zlib.compress(bytes(raw), 9)
        if best is None or len(packed) < len(best):
            best = packed

    def chunk(kind, body):
        return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body))

    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, 6, 0, 0, 0)) +
            chunk(b"IDAT", best) + chunk(b"IEND", b""))


def write_ico(path, sizes):
    images = [png_image(icon_image(s)) for s in sizes]
    out = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    for s, data in zip(sizes, images):
        out += struct.pack("<BBBBHHII", s % 256, s % 256, 0, 0, 1, 32, len(data), offset)
        offset += len(data)
    with open(path, "wb") as f:
        f.write(out + b"".join(images))


def median_cut(colors, count):
    """colors: {rgb tuple: weight}. Returns up to count palette entries."""
    boxes = [list(colors.items())]
    while len(boxes) < count:
        boxes.sort(key=lambda b: -sum(w for _, w in b) if len(b) > 1 else 0)
        box = boxes[0]
        if len(box) < 2:
            break
        spans = [max(c[i] for c, _ in box) - min(c[i] for c, _ in box) for i in range(3)]
        axis = spans.index(max(spans))
        box.sort(key=lambda e: e[0][axis])
        half, acc, total = 0, 0, sum(w for _, w in box)
        for half, (_, w) in enumerate(box):
            acc += w
            if acc * 2 >= total:
                break
        half = min(max(half, 1), len(box) - 1)
        boxes[0:1] = [box[:half], box[half:]]
    palette = []
    for box in boxes:
        total = sum(w for _, w in box)
        palette.append(tuple(round(sum(c[i] * w for c, w in box) / total) for i in range(3)))
    return palette


def rle8_row(row):
    """Shortest BI_RLE8 coding of one row: runs (count, index) and absolute stretches (0, n, n
    indices, padded to an even length; n >= 3), chosen by dynamic programming."""
    n = len(row)
    best = [0] * (n + 1)
    step = [None] * (n + 1)
    for i in range(n - 1, -1, -1):
        run = 1
        while i + run < n and run < 255 and row[i + run] == row[i]:
            run += 1
        cands = []
        for length in range(1, run + 1):
            cands.append((2 + best[i + length], ("run", length)))
        for length in range(3, min(255, n - i) + 1):
            cands.append((2 + length + (length & 1) + best[i + length], ("abs", length)))
        best[i], step[i] = min(cands, key=lambda c: c[0])
    out = bytearray()
    i = 0
    while i < n:
        kind, length = step[i]
        if kind == "run":
            out += bytes((length, row[i]))
        else:
            out += bytes((0, length)) + bytes(row[i:i + length]) + (b"\0" if length & 1 else b"")
        i += length
    return bytes(out + b"\0\0")


def write_bmp(path, c, background):
    """An 8-bit, run-length compressed bitmap: the gradient rows compress to almost nothing."""
    w, h = c.w, c.h
    pixels = []
    for y in range(h):
        for x in range(w):
            r, g, b, a = c.px[y * w + x]
            bg = background(x, y)
            pixels.append(tuple(int((v * a + bgv * (1 - a)) * 255 + 0.5) for v, bgv in zip((r, g, b), bg)))
    counts = {}
    for p in pixels:
        counts[p] = counts.get(p, 0) + 1
    palette = median_cut(counts, 256)
    nearest = {}
    for p in counts:
        nearest[p] = min(range(len(palette)), key=lambda i: sum((p[k] - palette[i][k]) ** 2 for k in range(3)))
    data = bytearray()
    for y in range(h - 1, -1, -1):
        data += rle8_row([nearest[pixels[y * w + x]] for x in range(w)])
    data[-2:] = b"\0\1"  # the last row's end becomes the end of the bitmap
    pal = b"".join(bytes((b, g, r, 0)) for r, g, b in palette) + b"\0\0\0\0" * (256 - len(palette))
    offset = 54 + len(pal)
    header = struct.pack("<2sIHHI", b"BM", offset + len(data), 0, 0, offset)
    info = struct.pack("<IiiHHIIiiII", 40, w, h, 1, 8, 1, len(data), 2835, 2835, 256, 0)
    with open(path, "wb") as f:
        f.write(header + info + pal + bytes(data))


def side_bitmap():
    w, h = 140, 316
    c = Canvas(w, h)
    # soft rings behind the box
    for r, a in ((58, 0.10), (44, 0.12), (30, 0.14)):
        pts = [(70 + r * math.cos(t / 40 * 2 * math.pi), 118 + r * math.sin(t / 40 * 2 * math.pi)) for t in range(40)]
        c.polygon(pts, (1, 1, 1), a)
    draw_box(c, 70, 112, 62)
    # three stacked bars, like files waiting to be unpacked
    for i, y in enumerate((232, 250, 268)):
        c.polygon([(26, y), (114 - 14 * i, y), (114 - 14 * i, y + 8), (26, y + 8)], (1, 1, 1), 0.30 - 0.06 * i)
    top, bottom = rgb("0b3d91"), rgb("1a8fb8")
    return c, lambda x, y: mix(top, bottom, y / (h - 1))


if __name__ == "__main__":
    write_ico("sfx.ico", [16, 32])
    canvas, background = side_bitmap()
    write_bmp("sfx.bmp", canvas, background)
