#!/usr/bin/env python3
"""Stand-in for the suite's hub process, for tests of the hub link.

Written from the wire format alone (Python standard library only), so that a mistake
in the program's own frame code cannot hide in both ends.

WIRE FORMAT (all integers little-endian)
  frame:  u32 total (whole frame, this field and the CRC included)
          per part: u32 length, the bytes
          u32 CRC-32 (zlib.crc32) of every byte before it
  after every frame it reads, the receiver writes a u32 receipt token (0 = accepted);
  connections stay open for further frames.
  hub header = the first seven parts: destination node (4 bytes), destination port (2),
  source node (4), source port (2), message type (4), sequence (4), CRC-32 of the
  payload parts' bytes (4; lengths excluded, 0 without payload). Payload parts follow.
  type 2: register, to node 3 port 0, one 20-byte part: the name, zero padded
  type 3: unregister, to node 3 port 0, no payload
  type 6: ping; the program answers with type 7, same sequence and payload
  string field (a payload part): u32 n, n bytes, u32 CRC-32 of those 4 + n bytes

WHAT IT DOES
  Listens on 127.0.0.1 (never any other address). Reads frames on every accepted
  connection, records each one (valid or not), answers with a token according to the
  current answer mode, and keeps a table of nodes from registrations (type 2) and
  unregistrations (type 3). A frame for another node is passed on by its header: to
  the registered node with that destination id, else to the registered node that
  listens at the destination port; frames for node 3 stay here. It can also connect to
  a node's listener and inject frames (any type, any payload, or raw bytes).

CONTROL CHANNEL
  Start:  python3 stand_in_hub.py [--port N] [--no-listen]
          --port N     listen at N (default 0: a port the system assigns)
          --no-listen  start without listening (a hub that is absent or starts late);
                       the "listen" command starts it later
  The hub prints one JSON line when it is ready:
          {"event": "ready", "port": P, "listening": true or false}
  (with --no-listen and no --port, P is a port that was free at start; "listen"
  later listens there).
  Then it reads one JSON object per line on standard input and answers each with one
  JSON line on standard output: {"ok": true, ...} or {"ok": false, "error": "..."}.
  End of standard input ends the hub.

  Commands ("cmd" names the command; other keys are its arguments):
    port                          -> {"port": P or null}
    listen [port]                 start listening (port 0 or absent: the last port
                                  used, else a new one) -> {"port": P}
    stop_listening [drop]         close the listener; with "drop": true also every
                                  accepted connection
    drop_connections              close every accepted connection
    set_mode mode [token] [delay_ms] [count]
                                  how frames are answered:
                                    "normal"           token 0
                                    "fail_token"       the given token (default 1)
                                    "delay_token"      token (default 0) after delay_ms
                                    "no_token"         read, never answer, keep open
                                    "close_after_read" read, close without a token
                                  with "count": N only the next N frames are answered
                                  so; later ones normally again
    frames [since] [type]         recorded frames from index since (default 0),
                                  optionally only of one message type
    wait_frames count [type] [since] [timeout_ms]
                                  waits until at least count frames (of that type,
                                  from index since) are recorded; -> {"frames": [...]}
                                  or ok false with "timeout" and the frames so far
    nodes                         the node table: [{"node", "name", "port",
                                  "registrations", "unregistrations", "registered"}]
    stats                         {"accepted", "open", "max_open", "frames",
                                  "invalid_frames"}
    inject port (fields | raw) [conn] [wait_token] [timeout_ms] [close]
                                  connects to 127.0.0.1:port (or reuses the named
                                  connection conn) and sends one frame; fields:
                                    dest_id, dest_port, src_id (3), src_port (0),
                                    type, seq (random), payload (list of items:
                                    {"u32": n} {"i32": n} {"u16": n} {"string": text}
                                    {"hex": "..."}), header_parts (a list of hex
                                    strings replacing the seven header parts)
                                  or raw: hex bytes sent as they are. With wait_token
                                  (default true) it reads the token:
                                    -> {"token": t} or {"token": null, "error": ...}
                                  close: true closes the connection afterwards
                                  (default: closed unless conn names it)
    ping node [port] [seq] [payload] [timeout_ms]
                                  injects a type 6 frame to the registered node (or
                                  to port) from node 3 port 0 -> like inject
    forwards                      results of frames passed on: [{"frame", "port",
                                  "token"}]
    flood port [dest_id] [type]   starts sending frames (default type 6, a ping, to
                                  dest_id) to port as fast as it can, in the
                                  background, one after the other on one connection,
                                  reading each token and connecting again after any
                                  failure, until stop_flood
    stop_flood                    ends the flood -> {"sent": frames written,
                                  "answered": tokens read}
    quit                          ends the hub

  A recorded frame: {"index", "t" (CLOCK_MONOTONIC seconds), "conn" (connection
  number), "hex" (the whole frame), "valid", "error", "parts" (hex strings), and for a
  frame with a well-formed header: "dest_id", "dest_port", "src_id", "src_port",
  "type", "seq", "checksum", "checksum_ok", "payload" (hex strings), and for type 2
  "name" (text up to the first zero byte)}.
"""

import argparse
import json
import random
import socket
import struct
import sys
import threading
import time
import zlib

HUB_NODE = 3
TYPE_REGISTER = 2
TYPE_UNREGISTER = 3
TYPE_PING = 6
NAME_SIZE = 20
MAX_FRAME = 16 * 1024 * 1024
HEADER_WIDTHS = (4, 2, 4, 2, 4, 4, 4)
HEADER_NAMES = ("dest_id", "dest_port", "src_id", "src_port", "type", "seq", "checksum")


def crc32(data):
    return zlib.crc32(data) & 0xFFFFFFFF


def build_frame(parts):
    body = b"".join(struct.pack("<I", len(p)) + p for p in parts)
    total = 4 + len(body) + 4
    head = struct.pack("<I", total) + body
    return head + struct.pack("<I", crc32(head))


def parse_frame(frame):
    """(parts, error): parts is None when the frame is malformed."""
    if len(frame) < 8:
        return None, "shorter than 8 bytes"
    (total,) = struct.unpack_from("<I", frame, 0)
    if total != len(frame):
        return None, "total field %d differs from size %d" % (total, len(frame))
    end = len(frame) - 4
    parts = []
    pos = 4
    while pos < end:
        if end - pos < 4:
            return None, "length field overlaps the CRC field"
        (length,) = struct.unpack_from("<I", frame, pos)
        pos += 4
        if length > end - pos:
            return None, "part runs past the CRC field"
        parts.append(frame[pos:pos + length])
        pos += length
    if pos != end:
        return None, "walk does not end at the CRC field"
    (crc,) = struct.unpack_from("<I", frame, end)
    if crc != crc32(frame[:end]):
        return None, "CRC mismatch"
    return parts, None


def parse_header(parts):
    """The header fields as a dict, or None when the seven parts are not well formed."""
    if len(parts) < 7:
        return None
    fields = {}
    for name, width, part in zip(HEADER_NAMES, HEADER_WIDTHS, parts[:7]):
        if len(part) != width:
            return None
        fields[name] = struct.unpack("<I" if width == 4 else "<H", part)[0]
    payload = parts[7:]
    fields["checksum_ok"] = fields["checksum"] == crc32(b"".join(payload))
    fields["payload"] = [p.hex() for p in payload]
    return fields


def string_field(text):
    data = text.encode("utf-8")
    head = struct.pack("<I", len(data)) + data
    return head + struct.pack("<I", crc32(head))


def payload_part(item):
    if "u32" in item:
        return struct.pack("<I", int(item["u32"]) & 0xFFFFFFFF)
    if "i32" in item:
        return struct.pack("<i", int(item["i32"]))
    if "u16" in item:
        return struct.pack("<H", int(item["u16"]) & 0xFFFF)
    if "string" in item:
        return string_field(item["string"])
    if "hex" in item:
        return bytes.fromhex(item["hex"])
    raise ValueError("unknown payload item %r" % (item,))


def header_frame(dest_id, dest_port, src_id, src_port, msg_type, seq, payload):
    checksum = crc32(b"".join(payload))
    header = [
        struct.pack("<I", dest_id), struct.pack("<H", dest_port),
        struct.pack("<I", src_id), struct.pack("<H", src_port),
        struct.pack("<I", msg_type), struct.pack("<I", seq),
        struct.pack("<I", checksum),
    ]
    return build_frame(header + payload)


def recv_exactly(sock, count):
    data = b""
    while len(data) < count:
        chunk = sock.recv(count - len(data))
        if not chunk:
            return data
        data += chunk
    return data


class Hub:
    def __init__(self):
        self.lock = threading.Condition()
        self.listener = None
        self.port = None
        self.frames = []
        self.nodes = {}
        self.forwards = []
        self.connections = {}
        self.next_conn = 1
        self.accepted = 0
        self.max_open = 0
        self.invalid = 0
        self.mode = {"mode": "normal", "token": 0, "delay_ms": 0, "count": None}
        self.named = {}

    # ---- listening side -------------------------------------------------------------

    def listen(self, port):
        with self.lock:
            if self.listener is not None:
                return self.port
            wanted = port or self.port or 0
        sock = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        sock.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        sock.bind(("127.0.0.1", wanted))
        sock.listen(128)
        with self.lock:
            self.listener = sock
            self.port = sock.getsockname()[1]
        threading.Thread(target=self.accept_loop, args=(sock,), daemon=True).start()
        return self.port

    def stop_listening(self, drop):
        with self.lock:
            sock, self.listener = self.listener, None
        if sock is not None:
            try:
                sock.shutdown(socket.SHUT_RDWR)
            except OSError:
                pass
            sock.close()
        if drop:
            self.drop_connections()

    def drop_connections(self):
        with self.lock:
            conns = list(self.connections.values())
        for conn in conns:
            try:
                conn.shutdown(socket.SHUT_RDWR)
            except OSError:
                pass

    def accept_loop(self, sock):
        while True:
            try:
                conn, _ = sock.accept()
            except OSError:
                return
            with self.lock:
                number = self.next_conn
                self.next_conn += 1
                self.accepted += 1
                self.connections[number] = conn
                self.max_open = max(self.max_open, len(self.connections))
            threading.Thread(target=self.serve, args=(conn, number), daemon=True).start()

    def take_mode(self):
        with self.lock:
            mode = dict(self.mode)
            if self.mode["count"] is not None:
                self.mode["count"] -= 1
                if self.mode["count"] <= 0:
                    self.mode = {"mode": "normal", "token": 0, "delay_ms": 0, "count": None}
            return mode

    def serve(self, conn, number):
        try:
            while True:
                head = recv_exactly(conn, 4)
                if len(head) < 4:
                    return
                (total,) = struct.unpack("<I", head)
                if total < 8 or total > MAX_FRAME:
                    self.record(number, head, None, "invalid total %d" % total)
                    return
                rest = recv_exactly(conn, total - 4)
                frame = head + rest
                if len(frame) < total:
                    self.record(number, frame, None, "connection closed inside a frame")
                    return
                parts, error = parse_frame(frame)
                index = self.record(number, frame, parts, error)
                if parts is None:
                    return
                if not self.answer(conn):
                    return
                self.route(index, frame, parts)
        except OSError:
            return
        finally:
            with self.lock:
                self.connections.pop(number, None)
            try:
                conn.close()
            except OSError:
                pass

    def answer(self, conn):
        """Writes the token the mode asks for; False when the connection is to end."""
        mode = self.take_mode()
        if mode["mode"] == "close_after_read":
            return False
        if mode["mode"] == "no_token":
            # Keep the connection open without ever answering; reading on shows
            # whether the peer gives up (end of stream) or sends more.
            while recv_exactly(conn, 1):
                pass
            return False
        token = 0
        if mode["mode"] == "fail_token":
            token = mode["token"] if mode["token"] else 1
        elif mode["mode"] == "delay_token":
            time.sleep(mode["delay_ms"] / 1000.0)
            token = mode["token"]
        conn.sendall(struct.pack("<I", token & 0xFFFFFFFF))
        return True

    def record(self, number, frame, parts, error):
        entry = {
            "index": None, "t": time.monotonic(), "conn": number, "hex": frame.hex(),
            "valid": parts is not None, "error": error,
            "parts": [p.hex() for p in parts] if parts is not None else [],
        }
        if parts is not None:
            header = parse_header(parts)
            if header is not None:
                entry.update(header)
                if header["type"] == TYPE_REGISTER and len(parts) == 8:
                    entry["name"] = parts[7].split(b"\0", 1)[0].decode("utf-8", "replace")
        with self.lock:
            entry["index"] = len(self.frames)
            self.frames.append(entry)
            if parts is None:
                self.invalid += 1
            self.update_nodes(entry, parts)
            self.lock.notify_all()
            return entry["index"]

    def update_nodes(self, entry, parts):
        if "type" not in entry or entry["dest_id"] != HUB_NODE:
            return
        node = entry["src_id"]
        if entry["type"] == TYPE_REGISTER and len(parts) == 8 and len(parts[7]) == NAME_SIZE:
            record = self.nodes.setdefault(node, {"node": node, "name": "", "port": 0, "registrations": 0,
                                                  "unregistrations": 0, "registered": False})
            record.update(name=entry["name"], port=entry["src_port"], registered=True)
            record["registrations"] += 1
        elif entry["type"] == TYPE_UNREGISTER and node in self.nodes:
            self.nodes[node]["registered"] = False
            self.nodes[node]["unregistrations"] += 1

    def route(self, index, frame, parts):
        header = parse_header(parts)
        if header is None or header["dest_id"] == HUB_NODE:
            return
        with self.lock:
            target = None
            node = self.nodes.get(header["dest_id"])
            if node is not None and node["registered"]:
                target = node["port"]
            else:
                for node in self.nodes.values():
                    if node["registered"] and node["port"] == header["dest_port"]:
                        target = node["port"]
        if target is None:
            return
        threading.Thread(target=self.forward, args=(index, frame, target), daemon=True).start()

    def forward(self, index, frame, port):
        result = self.send_frame(port, frame, None, True, 5000, True)
        with self.lock:
            self.forwards.append({"frame": index, "port": port, "token": result.get("token")})
            self.lock.notify_all()

    # ---- sending side ---------------------------------------------------------------

    def send_frame(self, port, frame, conn_name, wait_token, timeout_ms, close):
        sock = self.named.get(conn_name) if conn_name else None
        try:
            if sock is None:
                sock = socket.create_connection(("127.0.0.1", port), timeout=timeout_ms / 1000.0)
                if conn_name:
                    self.named[conn_name] = sock
            sock.settimeout(timeout_ms / 1000.0)
            sock.sendall(frame)
            result = {"token": None}
            if wait_token:
                data = recv_exactly(sock, 4)
                if len(data) == 4:
                    result["token"] = struct.unpack("<I", data)[0]
                else:
                    result["error"] = "closed"
            return result
        except socket.timeout:
            return {"token": None, "error": "timeout"}
        except OSError as e:
            return {"token": None, "error": str(e)}
        finally:
            if sock is not None and (close or not conn_name):
                try:
                    sock.close()
                except OSError:
                    pass
                if conn_name:
                    self.named.pop(conn_name, None)

    def inject(self, args):
        if "raw" in args:
            frame = bytes.fromhex(args["raw"])
        else:
            payload = [payload_part(item) for item in args.get("payload", [])]
            if "header_parts" in args:
                frame = build_frame([bytes.fromhex(p) for p in args["header_parts"]] + payload)
            else:
                frame = header_frame(int(args.get("dest_id", 0)), int(args.get("dest_port", 0)),
                                     int(args.get("src_id", HUB_NODE)), int(args.get("src_port", 0)),
                                     int(args["type"]), int(args.get("seq", random.getrandbits(32))), payload)
        conn_name = args.get("conn")
        close = bool(args.get("close", not conn_name))
        return self.send_frame(int(args["port"]), frame, conn_name, bool(args.get("wait_token", True)),
                               int(args.get("timeout_ms", 5000)), close)

    def ping(self, args):
        port = args.get("port")
        with self.lock:
            node = self.nodes.get(int(args.get("node", 0)))
            if port is None and node is not None:
                port = node["port"]
        if port is None:
            raise ValueError("unknown node and no port given")
        inject = {"port": port, "type": TYPE_PING, "dest_id": int(args.get("node", 0)),
                  "dest_port": int(args.get("dest_port", 0)), "payload": args.get("payload", []),
                  "timeout_ms": args.get("timeout_ms", 5000)}
        if "seq" in args:
            inject["seq"] = args["seq"]
        return self.inject(inject)

    def flood(self, args):
        if getattr(self, "flooding", None) is not None:
            raise ValueError("a flood is already running")
        port = int(args["port"])
        frame_args = (int(args.get("dest_id", 0)), 0, HUB_NODE, 0, int(args.get("type", TYPE_PING)))
        stop = threading.Event()
        counts = {"sent": 0, "answered": 0}

        def run():
            sock = None
            while not stop.is_set():
                try:
                    if sock is None:
                        sock = socket.create_connection(("127.0.0.1", port), timeout=1.0)
                    sock.sendall(header_frame(*frame_args, random.getrandbits(32), [b"flood"]))
                    counts["sent"] += 1
                    if len(recv_exactly(sock, 4)) != 4:
                        raise OSError("closed")
                    counts["answered"] += 1
                except OSError:
                    if sock is not None:
                        sock.close()
                    sock = None
                    stop.wait(0.001)
            if sock is not None:
                sock.close()

        thread = threading.Thread(target=run, daemon=True)
        self.flooding = (thread, stop, counts)
        thread.start()
        return {}

    def stop_flood(self):
        flooding = getattr(self, "flooding", None)
        if flooding is None:
            raise ValueError("no flood is running")
        thread, stop, counts = flooding
        stop.set()
        thread.join()
        self.flooding = None
        return dict(counts)

    # ---- control ----------------------------------------------------------------------

    def frames_from(self, since, msg_type):
        return [f for f in self.frames[since:] if msg_type is None or f.get("type") == msg_type]

    def wait_frames(self, args):
        count = int(args["count"])
        msg_type = args.get("type")
        since = int(args.get("since", 0))
        deadline = time.monotonic() + int(args.get("timeout_ms", 5000)) / 1000.0
        with self.lock:
            while True:
                found = self.frames_from(since, msg_type)
                if len(found) >= count:
                    return {"frames": found}
                left = deadline - time.monotonic()
                if left <= 0:
                    return {"ok": False, "error": "timeout", "frames": found}
                self.lock.wait(left)

    def handle(self, args):
        cmd = args.get("cmd")
        if cmd == "port":
            with self.lock:
                return {"port": self.port if self.listener is not None else None}
        if cmd == "listen":
            return {"port": self.listen(int(args.get("port", 0)))}
        if cmd == "stop_listening":
            self.stop_listening(bool(args.get("drop", False)))
            return {}
        if cmd == "drop_connections":
            self.drop_connections()
            return {}
        if cmd == "set_mode":
            mode = args.get("mode", "normal")
            if mode not in ("normal", "fail_token", "delay_token", "no_token", "close_after_read"):
                raise ValueError("unknown mode %r" % mode)
            with self.lock:
                self.mode = {"mode": mode, "token": int(args.get("token", 0)),
                             "delay_ms": int(args.get("delay_ms", 0)),
                             "count": int(args["count"]) if "count" in args else None}
            return {}
        if cmd == "frames":
            with self.lock:
                return {"frames": self.frames_from(int(args.get("since", 0)), args.get("type"))}
        if cmd == "wait_frames":
            return self.wait_frames(args)
        if cmd == "nodes":
            with self.lock:
                return {"nodes": [dict(n) for n in self.nodes.values()]}
        if cmd == "stats":
            with self.lock:
                return {"accepted": self.accepted, "open": len(self.connections), "max_open": self.max_open,
                        "frames": len(self.frames), "invalid_frames": self.invalid}
        if cmd == "inject":
            return self.inject(args)
        if cmd == "ping":
            return self.ping(args)
        if cmd == "flood":
            return self.flood(args)
        if cmd == "stop_flood":
            return self.stop_flood()
        if cmd == "forwards":
            with self.lock:
                return {"forwards": list(self.forwards)}
        raise ValueError("unknown command %r" % cmd)


def reserve_port():
    """A port that is free now, for a hub that starts listening later."""
    sock = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    sock.bind(("127.0.0.1", 0))
    port = sock.getsockname()[1]
    sock.close()
    return port


def reply(obj):
    sys.stdout.write(json.dumps(obj) + "\n")
    sys.stdout.flush()


def main():
    parser = argparse.ArgumentParser(description="Stand-in hub for tests of the hub link.")
    parser.add_argument("--port", type=int, default=0)
    parser.add_argument("--no-listen", action="store_true")
    options = parser.parse_args()

    hub = Hub()
    if options.no_listen:
        hub.port = options.port or reserve_port()
    else:
        hub.listen(options.port)
    reply({"event": "ready", "port": hub.port, "listening": not options.no_listen})

    for line in sys.stdin:
        line = line.strip()
        if not line:
            continue
        try:
            args = json.loads(line)
            if args.get("cmd") == "quit":
                reply({"ok": True})
                break
            result = hub.handle(args)
            result.setdefault("ok", True)
            reply(result)
        except Exception as e:  # the control channel reports every failure
            reply({"ok": False, "error": "%s: %s" % (type(e).__name__, e)})
    hub.stop_listening(True)


if __name__ == "__main__":
    main()
