#!/usr/bin/env python3
"""Screenshot of the device box: saves the simple-framebuffer's memory through
the QEMU monitor (pmemsave) and writes it as a PNG.

usage: fbshot.py MONITOR-SOCKET FB-ADDRESS WIDTH HEIGHT OUT.png
The frame buffer is a8r8g8b8, little-endian: bytes B, G, R, A per pixel."""
import os
import socket
import struct
import sys
import time
import zlib


def monitor(path, command, timeout=30.0):
    s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    s.settimeout(timeout)
    s.connect(path)
    got = b""
    while not got.endswith(b"(qemu) "):
        got += s.recv(4096)
    s.sendall(command.encode() + b"\n")
    got = b""
    while b"(qemu) " not in got:
        got += s.recv(4096)
    s.close()


def write_png(path, width, height, bgra):
    rows = bytearray()
    stride = width * 4
    for y in range(height):
        rows.append(0)
        row = bgra[y * stride:(y + 1) * stride]
        rgb = bytearray(width * 3)
        rgb[0::3] = row[2::4]
        rgb[1::3] = row[1::4]
        rgb[2::3] = row[0::4]
        rows += rgb

    def chunk(kind, data):
        c = kind + data
        return struct.pack(">I", len(data)) + c + struct.pack(">I", zlib.crc32(c) & 0xFFFFFFFF)

    png = b"\x89PNG\r\n\x1a\n"
    png += chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0))
    png += chunk(b"IDAT", zlib.compress(bytes(rows), 6))
    png += chunk(b"IEND", b"")
    with open(path, "wb") as f:
        f.write(png)


def main():
    sock, addr, width, height, out = sys.argv[1], int(sys.argv[2], 0), int(sys.argv[3]), \
        int(sys.argv[4]), sys.argv[5]
    size = width * height * 4
    raw = out + ".raw"
    if os.path.exists(raw):
        os.unlink(raw)
    monitor(sock, 'pmemsave 0x%x %d "%s"' % (addr, size, raw))
    for _ in range(100):
        if os.path.exists(raw) and os.path.getsize(raw) >= size:
            break
        time.sleep(0.1)
    with open(raw, "rb") as f:
        data = f.read(size)
    os.unlink(raw)
    write_png(out, width, height, data)


if __name__ == "__main__":
    main()
