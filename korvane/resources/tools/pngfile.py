"""PNG writing shared by the icon scripts: 8 bits per sample, no interlace,
each row with filter byte 0."""
import struct
import zlib


def png_chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xffffffff)


def png_bytes(width, height, rows, colour_type=6, chunks=()):
    """rows: one bytes object per image row. colour_type 6 is RGBA, 3 is
    palette (give its PLTE and tRNS in chunks as (kind, data) pairs)."""
    raw = b"".join(b"\x00" + row for row in rows)
    png = b"\x89PNG\r\n\x1a\n"
    png += png_chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, colour_type, 0, 0, 0))
    for kind, data in chunks:
        png += png_chunk(kind, data)
    png += png_chunk(b"IDAT", zlib.compress(raw, 9))
    png += png_chunk(b"IEND", b"")
    return png


def write_file(path, data):
    with open(path, "wb") as f:
        f.write(data)


def write_flat_rgba(path, size, pixels, height=None):
    """An RGBA image from a flat list of samples, four per pixel: size x size,
    or size wide and height high."""
    height = size if height is None else height
    rows = [bytes(pixels[y * size * 4:(y + 1) * size * 4]) for y in range(height)]
    write_file(path, png_bytes(size, height, rows))


def write_rgba_rows(path, pixels):
    """An RGBA image from rows of (r, g, b, a) tuples."""
    rows = [b"".join(bytes(p) for p in row) for row in pixels]
    write_file(path, png_bytes(len(pixels[0]), len(pixels), rows))
