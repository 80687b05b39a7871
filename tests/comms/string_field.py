#!/usr/bin/env python3
"""String fields of hub messages, computed apart from the program's code.

A string field: u32 n (little-endian), the n bytes, u32 CRC-32 (zlib) of those 4 + n bytes.

  string_field.py encode HEX...   one line per argument: the field of the bytes HEX
  string_field.py decode HEX...   one JSON line per argument:
                                  {"ok": true, "text": "...", "hex": "..."} or
                                  {"ok": false, "error": "..."}
"""

import json
import struct
import sys
import zlib


def encode(data):
    head = struct.pack("<I", len(data)) + data
    return head + struct.pack("<I", zlib.crc32(head) & 0xFFFFFFFF)


def decode(field):
    if len(field) < 8:
        return {"ok": False, "error": "shorter than 8 bytes"}
    (crc,) = struct.unpack_from("<I", field, len(field) - 4)
    if crc != zlib.crc32(field[:-4]) & 0xFFFFFFFF:
        return {"ok": False, "error": "CRC mismatch"}
    (length,) = struct.unpack_from("<I", field, 0)
    if 4 + length != len(field) - 4:
        return {"ok": False, "error": "length %d does not fill the field" % length}
    data = field[4:4 + length]
    return {"ok": True, "text": data.decode("utf-8", "replace"), "hex": data.hex()}


def main():
    if len(sys.argv) < 2 or sys.argv[1] not in ("encode", "decode"):
        sys.exit(__doc__)
    for arg in sys.argv[2:]:
        data = bytes.fromhex(arg)
        if sys.argv[1] == "encode":
            print(encode(data).hex())
        else:
            print(json.dumps(decode(data)))


if __name__ == "__main__":
    main()
