#!/usr/bin/env python3
"""The link indicator in the device box's screenshots: the lamp at the right
of the console's status bar is red while the driver is refused (boot A) and
green once the co-processor answers (boot B).

usage: indicator.py A.png B.png   prints "pass (...)" or "fail (...)"; exit 0/1"""
import struct
import sys
import zlib

# The status bar's right end, where the lamp sits: the last rows, right half.
REGION = (512, 728, 1024, 768)  # x0, y0, x1, y1


def read_png(path):
    with open(path, "rb") as f:
        data = f.read()
    pos, idat, width, height = 8, b"", 0, 0
    while pos < len(data):
        n, kind = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + n]
        if kind == b"IHDR":
            width, height = struct.unpack(">II", body[:8])
        elif kind == b"IDAT":
            idat += body
        pos += 12 + n
    raw = zlib.decompress(idat)  # written by fbshot.py: filter 0 on every row
    stride = width * 3 + 1
    return width, height, lambda x, y: raw[y * stride + 1 + x * 3:y * stride + 4 + x * 3]


def lamp(path):
    width, height, pixel = read_png(path)
    green = red = 0
    for y in range(REGION[1], min(REGION[3], height)):
        for x in range(REGION[0], min(REGION[2], width)):
            r, g, b = pixel(x, y)
            if g > 150 and r < 110 and b < 110:
                green += 1
            elif r > 150 and g < 110 and b < 110:
                red += 1
    return green, red


def main():
    try:
        ag, ar = lamp(sys.argv[1])
        bg, br = lamp(sys.argv[2])
    except (OSError, ValueError, zlib.error, struct.error) as e:
        print("fail (no screenshot: %s)" % e)
        return 1
    seen = "boot A: %d red, %d green pixels; boot B: %d green, %d red" % (ar, ag, bg, br)
    ok = ar > 20 and bg > 20 and br < bg
    print("%s (%s)" % ("pass" if ok else "fail", seen))
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
