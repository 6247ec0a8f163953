"""Decodes the 8-bit, non-interlaced RGB and RGBA PNGs that screenshots are
written as, with zlib and struct alone, so the checks need no imaging library.
"""
import struct
import zlib


def read_png(path):
    """Width, height, colour type and rows of (r, g, b) tuples of an 8-bit PNG."""
    data = open(path, "rb").read()
    assert data[:8] == b"\x89PNG\r\n\x1a\n", "not a PNG signature"
    pos, idat, header = 8, b"", None
    while pos < len(data):
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        crc = struct.unpack(">I", data[pos + 8 + length:pos + 12 + length])[0]
        assert zlib.crc32(kind + body) & 0xFFFFFFFF == crc, "bad chunk CRC"
        if kind == b"IHDR":
            header = struct.unpack(">IIBBBBB", body)
        elif kind == b"IDAT":
            idat += body
        pos += 12 + length
    width, height, depth, colour, _, _, interlace = header
    assert depth == 8 and interlace == 0 and colour in (2, 6), "unexpected PNG format"
    channels = {2: 3, 6: 4}[colour]
    raw = zlib.decompress(idat)
    stride = width * channels
    rows, prev = [], bytearray(stride)
    # One loop per filter type, and none for unfiltered rows: the screenshots
    # are hundreds of thousands of bytes, each a step of interpreted Python.
    for y in range(height):
        filt = raw[y * (stride + 1)]
        line = bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        if filt == 1:
            for i in range(channels, stride):
                line[i] = (line[i] + line[i - channels]) & 0xFF
        elif filt == 2:
            line = bytearray((x + b) & 0xFF for x, b in zip(line, prev))
        elif filt == 3:
            for i in range(channels):
                line[i] = (line[i] + prev[i] // 2) & 0xFF
            for i in range(channels, stride):
                line[i] = (line[i] + (line[i - channels] + prev[i]) // 2) & 0xFF
        elif filt == 4:
            for i in range(channels):
                line[i] = (line[i] + prev[i]) & 0xFF
            for i in range(channels, stride):
                a, b, c = line[i - channels], prev[i], prev[i - channels]
                pa, pb, pc = abs(b - c), abs(a - c), abs(a + b - 2 * c)
                line[i] = (line[i] + (a if pa <= pb and pa <= pc else (b if pb <= pc else c))) & 0xFF
        rows.append(list(zip(line[0::channels], line[1::channels], line[2::channels])))
        prev = line
    return width, height, colour, rows
