#!/usr/bin/env python3
"""Independent byte checks of V2 and V3.0 buffers written by the tests."""
import struct
import sys
import zlib


def check_v30(data):
    assert data[:16] == b"V&K_CALIB_DATA30", data[:16]
    (length,) = struct.unpack_from("<I", data, 16)
    assert length == len(data), (length, len(data))
    (trailer,) = struct.unpack_from("<I", data, length - 4)
    # The trailer is the complement of the standard CRC-32 of what precedes it.
    assert trailer == zlib.crc32(data[: length - 4]) ^ 0xFFFFFFFF
    pos = 20
    while True:
        tag, nxt = struct.unpack_from("<II", data, pos)
        if nxt == 0:
            break
        assert nxt > pos and nxt % 4 == 0
        pos = nxt


def check_v2(data):
    assert data[:14] == b"V&K_CALIB_DATA" and data[14:15] == b"2", data[:16]
    (total,) = struct.unpack_from("<I", data, 16)
    (d,) = struct.unpack_from("<I", data, 140)
    assert total == d + 8 == len(data), (total, d, len(data))
    s, c = struct.unpack_from("<II", data, d)
    assert s == sum(data[:d]) & 0xFFFFFFFF
    assert c == s ^ 0xFFFFFFFF


def main():
    expected_sizes = {}
    for arg in sys.argv[1:]:
        if "=" in arg:
            name, size = arg.split("=")
            expected_sizes[name] = int(size)
            continue
        data = open(arg, "rb").read()
        name = arg.rsplit("/", 1)[-1]
        (check_v2 if name.startswith("v2") else check_v30)(data)
        if name in expected_sizes:
            assert len(data) == expected_sizes[name], (name, len(data))
    print("ok")


if __name__ == "__main__":
    main()
