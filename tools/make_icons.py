#!/usr/bin/env python3
"""Draws the application icon and writes config/icons: the installer icons (PNG, ICNS, ICO) and the
window icon as raw 32 x 32 RGBA pixels. Run by hand when the drawing changes; the outputs are
committed."""
import math
import pathlib
import struct
import zlib

OUT = pathlib.Path(__file__).resolve().parent.parent / "config" / "icons"
BG = (0x0E, 0x11, 0x13)
TEAL = (0x5F, 0xD0, 0xBC)


def coverage(d, edge):
    """Antialiased inside-ness of a signed distance d (negative inside)."""
    return max(0.0, min(1.0, 0.5 - d / edge))


def pixel(x, y, n):
    # Unit coordinates centred on the icon; a rounded square with a teal ring and a bar.
    u, v = (x + 0.5) / n * 2 - 1, (y + 0.5) / n * 2 - 1
    edge = 2.0 / n
    q = max(abs(u), abs(v))
    r = 0.22
    dx, dy = max(abs(u) - (0.96 - r), 0), max(abs(v) - (0.96 - r), 0)
    square = math.hypot(dx, dy) - r if q > 0.96 - r else q - 0.96
    a = coverage(square, edge)
    ring = abs(math.hypot(u, v) - 0.52) - 0.1
    bar = max(abs(u) - 0.08, abs(v) - 0.3)
    t = max(coverage(ring, edge), coverage(bar, edge))
    rgb = tuple(round(b + (c - b) * t) for b, c in zip(BG, TEAL))
    return rgb + (round(255 * a),)


def rgba(n):
    return bytes(c for y in range(n) for x in range(n) for c in pixel(x, y, n))


def png(n):
    raw = rgba(n)
    rows = b"".join(b"\0" + raw[y * n * 4:(y + 1) * n * 4] for y in range(n))

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))

    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", n, n, 8, 6, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(rows, 9)) + chunk(b"IEND", b""))


def icns(sizes):
    # PNG-bodied entries: ic07 = 128, ic08 = 256, ic09 = 512.
    kinds = {128: b"ic07", 256: b"ic08", 512: b"ic09"}
    body = b"".join(kinds[n] + struct.pack(">I", 8 + len(p)) + p for n, p in
                    ((n, png(n)) for n in sizes))
    return b"icns" + struct.pack(">I", 8 + len(body)) + body


def ico(sizes):
    images = [png(n) for n in sizes]
    head = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    entries = b""
    for n, p in zip(sizes, images):
        entries += struct.pack("<BBBBHHII", n % 256, n % 256, 0, 0, 1, 32, len(p), offset)
        offset += len(p)
    return head + entries + b"".join(images)


def main():
    OUT.mkdir(parents=True, exist_ok=True)
    (OUT / "32x32.rgba").write_bytes(rgba(32))
    (OUT / "32x32.png").write_bytes(png(32))
    (OUT / "128x128.png").write_bytes(png(128))
    (OUT / "128x128@2x.png").write_bytes(png(256))
    (OUT / "icon.icns").write_bytes(icns([128, 256, 512]))
    (OUT / "icon.ico").write_bytes(ico([16, 32, 48, 256]))


if __name__ == "__main__":
    main()
