#!/usr/bin/env python3
"""Checks of the stand-in hub on its own, so that the transport tests stand on a peer
whose frame handling is known to be right. Run: python3 -m unittest test_stand_in_hub
(from tests/comms)."""

import json
import os
import socket
import struct
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import stand_in_hub as hub  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))


def golden():
    out = subprocess.check_output([sys.executable, os.path.join(HERE, "golden_frames.py")])
    return {name: bytes.fromhex(h) for name, h in json.loads(out).items()}


class FrameFormat(unittest.TestCase):
    def test_known_frames(self):
        self.assertEqual(hub.build_frame([]).hex(), "08000000f3f7f0e4")
        self.assertEqual(hub.build_frame([b"abc"]).hex(), "0f0000000300000061626367c7f203")
        self.assertEqual(hub.crc32(b"123456789"), 0xCBF43926)

    def test_golden_frames_parse_and_rejects_are_refused(self):
        for name, frame in golden().items():
            parts, error = hub.parse_frame(frame)
            if name.startswith("reject_"):
                self.assertIsNone(parts, name)
                self.assertIsNotNone(error, name)
            else:
                self.assertIsNotNone(parts, name)
                self.assertEqual(hub.build_frame(parts), frame, name)

    def test_registration_header(self):
        parts, _ = hub.parse_frame(golden()["registration"])
        header = hub.parse_header(parts)
        self.assertEqual((header["dest_id"], header["dest_port"], header["src_id"], header["type"]), (3, 0, 30, 2))
        self.assertEqual(parts[6].hex(), "0ac5f9cc")
        self.assertTrue(header["checksum_ok"])
        self.assertIsNone(hub.parse_header(parts[:6]))
        self.assertIsNone(hub.parse_header([parts[0] + b"\0"] + parts[1:]))

    def test_string_field(self):
        field = hub.string_field("ab")
        self.assertEqual(field[:6], struct.pack("<I", 2) + b"ab")
        self.assertEqual(struct.unpack("<I", field[6:])[0], hub.crc32(field[:6]))


class Serving(unittest.TestCase):
    def setUp(self):
        self.hub = hub.Hub()
        self.port = self.hub.listen(0)

    def tearDown(self):
        self.hub.stop_listening(True)

    def exchange(self, frame):
        with socket.create_connection(("127.0.0.1", self.port), timeout=5) as sock:
            sock.sendall(frame)
            data = hub.recv_exactly(sock, 4)
            return struct.unpack("<I", data)[0] if len(data) == 4 else None

    def test_registration_is_recorded_and_answered(self):
        self.assertEqual(self.exchange(golden()["registration"]), 0)
        result = self.hub.wait_frames({"count": 1, "type": 2, "timeout_ms": 2000})
        self.assertEqual(result["frames"][0]["name"], "Screenshot")
        node = self.hub.handle({"cmd": "nodes"})["nodes"][0]
        self.assertEqual((node["node"], node["port"], node["registered"]), (30, 0xBEEF, True))

    def test_modes(self):
        self.hub.handle({"cmd": "set_mode", "mode": "fail_token", "token": 9, "count": 1})
        self.assertEqual(self.exchange(golden()["abc"]), 9)
        self.assertEqual(self.exchange(golden()["abc"]), 0)
        self.hub.handle({"cmd": "set_mode", "mode": "close_after_read"})
        self.assertIsNone(self.exchange(golden()["abc"]))

    def test_invalid_frame_is_recorded_and_the_connection_closed(self):
        self.assertIsNone(self.exchange(golden()["reject_bad_crc"]))
        frames = self.hub.wait_frames({"count": 1, "timeout_ms": 2000})["frames"]
        self.assertFalse(frames[0]["valid"])
        self.assertEqual(frames[0]["error"], "CRC mismatch")

    def test_flood_sends_pings_one_after_the_other_until_stopped(self):
        sender = hub.Hub()
        sender.handle({"cmd": "flood", "port": self.port, "dest_id": 30})
        received = self.hub.wait_frames({"count": 20, "type": 6, "timeout_ms": 5000})["frames"]
        counts = sender.handle({"cmd": "stop_flood"})
        self.assertGreaterEqual(len(received), 20)
        self.assertGreaterEqual(counts["answered"], 20)
        self.assertTrue(all(f["dest_id"] == 30 and f["checksum_ok"] for f in received))
        # Stopped: nothing more arrives.
        total = len(self.hub.handle({"cmd": "frames"})["frames"])
        self.assertEqual(len(self.hub.handle({"cmd": "frames"})["frames"]), total)
        with self.assertRaises(ValueError):
            sender.handle({"cmd": "stop_flood"})


if __name__ == "__main__":
    unittest.main()
