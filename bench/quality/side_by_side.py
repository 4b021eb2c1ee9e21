#!/usr/bin/env python3
"""Puts 8-bit grey PNGs side by side on white, each scaled to one height by
area average, with a gap between them: side_by_side.py OUT HEIGHT IN..."""
import struct
import sys
import zlib


def read_grey(path):
    data = open(path, 'rb').read()
    assert data[:8] == b'\x89PNG\r\n\x1a\n', path
    pos, idat, width = 8, b'', 0
    while pos < len(data):
        length, kind = struct.unpack('>I4s', data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        if kind == b'IHDR':
            width, height, depth, colour, _, _, interlace = struct.unpack('>IIBBBBB', body)
            assert depth == 8 and colour in (0, 2) and interlace == 0, path
            channels = 1 if colour == 0 else 3
        elif kind == b'IDAT':
            idat += body
        pos += 12 + length
    raw = zlib.decompress(idat)
    stride = width * channels
    rows, previous = [], bytearray(stride)
    for y in range(height):
        kind = raw[y * (stride + 1)]
        line = bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for i in range(stride):
            a = line[i - channels] if i >= channels else 0
            b = previous[i]
            c = previous[i - channels] if i >= channels else 0
            if kind == 1: line[i] = (line[i] + a) & 255
            elif kind == 2: line[i] = (line[i] + b) & 255
            elif kind == 3: line[i] = (line[i] + (a + b) // 2) & 255
            elif kind == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                line[i] = (line[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
        previous = line
        if channels == 3:
            line = bytearray((line[i] * 299 + line[i + 1] * 587 + line[i + 2] * 114) // 1000 for i in range(0, stride, 3))
        rows.append(line)
    return width, height, rows


def scaled(width, height, rows, new_height):
    # Area average in whole source pixels per target pixel (a shrink by an integer factor or close to it).
    new_width = max(1, round(width * new_height / height))
    out = []
    for y in range(new_height):
        y0, y1 = y * height // new_height, max(y * height // new_height + 1, (y + 1) * height // new_height)
        line = bytearray(new_width)
        for x in range(new_width):
            x0, x1 = x * width // new_width, max(x * width // new_width + 1, (x + 1) * width // new_width)
            total = sum(rows[r][c] for r in range(y0, y1) for c in range(x0, x1))
            line[x] = total // ((y1 - y0) * (x1 - x0))
        out.append(line)
    return new_width, out


def main():
    out_path, height, inputs = sys.argv[1], int(sys.argv[2]), sys.argv[3:]
    gap = 8
    parts = [scaled(*read_grey(p), height) for p in inputs]
    width = sum(w for w, _ in parts) + gap * (len(parts) - 1)
    raw = bytearray()
    for y in range(height):
        raw.append(0)
        for i, (w, rows) in enumerate(parts):
            raw += rows[y]
            if i + 1 < len(parts):
                raw += b'\xff' * gap
    def chunk(kind, body):
        return struct.pack('>I', len(body)) + kind + body + struct.pack('>I', zlib.crc32(kind + body))
    png = b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', struct.pack('>IIBBBBB', width, height, 8, 0, 0, 0, 0))
    png += chunk(b'IDAT', zlib.compress(bytes(raw), 9)) + chunk(b'IEND', b'')
    open(out_path, 'wb').write(png)


main()
