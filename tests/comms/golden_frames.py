#!/usr/bin/env python3
"""Expected frames of the hub link, computed with struct and zlib alone.

Prints one JSON object: name -> lower-case hex of the frame. The tests compare the
program's own serialisation against these, and feed the "reject_*" frames to its
parser, each of which must be refused. Frame layout (little-endian): u32 total, per
part u32 length + bytes, u32 CRC-32 of all preceding bytes.
"""

import json
import struct
import zlib


def crc32(data):
    return zlib.crc32(data) & 0xFFFFFFFF


def frame(parts):
    body = b"".join(struct.pack("<I", len(p)) + p for p in parts)
    head = struct.pack("<I", 4 + len(body) + 4) + body
    return head + struct.pack("<I", crc32(head))


def with_crc(head):
    """Any bytes followed by their correct CRC: malformed frames that pass the CRC."""
    return head + struct.pack("<I", crc32(head))


def hub_header(dest_id, dest_port, src_id, src_port, msg_type, seq, payload):
    return [struct.pack("<I", dest_id), struct.pack("<H", dest_port),
            struct.pack("<I", src_id), struct.pack("<H", src_port),
            struct.pack("<I", msg_type), struct.pack("<I", seq),
            struct.pack("<I", crc32(b"".join(payload)))] + payload


NAME = b"Screenshot".ljust(20, b"\0")
REGISTRATION_PORT = 0xBEEF
REGISTRATION_SEQ = 0x01020304

frames = {
    "empty": frame([]),
    "abc": frame([b"abc"]),
    "zero_length_part": frame([b"", b"x"]),
    # Node 30 "Screenshot" registering with the hub (node 3, port 0), type 2.
    "registration": frame(hub_header(3, 0, 30, REGISTRATION_PORT, 2, REGISTRATION_SEQ, [NAME])),
    # A message without payload: type 2012 to node 42, seven header parts only.
    "header_only": frame(hub_header(42, 0, 30, REGISTRATION_PORT, 2012, 7, [])),

    # Refused by the parser.
    "reject_short": bytes.fromhex("080000f3f7f0"),
    "reject_total_too_large": struct.pack("<I", 16) + frame([b"abc"])[4:],
    "reject_total_too_small": struct.pack("<I", 14) + frame([b"abc"])[4:],
    # The part length runs past the CRC field (CRC itself correct).
    "reject_overrun": with_crc(struct.pack("<II", 16, 5) + b"abcd"),
    # Lengths near 2^32: in 32-bit arithmetic 4 + 4 + 0xFFFFFFFC wraps back to 4.
    "reject_wrap_fffffffc": with_crc(struct.pack("<II", 16, 0xFFFFFFFC) + b"abcd"),
    "reject_wrap_fffffff8": with_crc(struct.pack("<II", 20, 0) + struct.pack("<I", 0xFFFFFFF8) + b"abcd"),
    "reject_wrap_ffffffff": with_crc(struct.pack("<II", 16, 0xFFFFFFFF) + b"abcd"),
    # A length field that overlaps the CRC field: two bytes left before it.
    "reject_length_overlaps_crc": with_crc(struct.pack("<I", 14) + struct.pack("<I", 0) + b"zz"),
    "reject_bad_crc": frame([b"abc"])[:-1] + bytes([frame([b"abc"])[-1] ^ 0x01]),
    "reject_flipped_body": frame([b"abc"])[:9] + b"X" + frame([b"abc"])[10:],
    "reject_truncated": frame([b"abc", b"def"])[:-3],
}

print(json.dumps({name: data.hex() for name, data in frames.items()}))
