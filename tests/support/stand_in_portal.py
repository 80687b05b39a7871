#!/usr/bin/env python3
"""A stand-in for the freedesktop desktop portal's screenshots on the session bus that
DBUS_SESSION_BUS_ADDRESS names.

It owns org.freedesktop.portal.Desktop and serves org.freedesktop.portal.Screenshot at
/org/freedesktop/portal/desktop as the interface description installed with
xdg-desktop-portal-dev lays it out (checked at start): each Screenshot call gets a
request object (org.freedesktop.portal.Request, at the path the caller's handle_token
gives) whose Response signal follows the call's reply. What the response is, --mode says:

  answer        0 and the uri of a PNG written into --folder: noise of a known pattern,
                the same image --reference holds
  refuse        1 (the user did not give the permission)
  cancel        2 (the user cancelled)
  silent        no Response at all (a portal that hangs)
  bad-file      0 and the uri of a file in --folder that is no image
  missing-file  0 and the uri of a file that does not exist
  no-screenshot the name is owned, but no Screenshot interface is served

Each call is logged on standard output as one line "call <parent> <options>"; "ready"
is printed once the name is owned, "closed <path>" when a request is closed.
"""

import argparse
import os
import struct
import sys
import xml.etree.ElementTree as ElementTree
import zlib

import dbus
import dbus.mainloop.glib
import dbus.service
from gi.repository import GLib

BUS_NAME = "org.freedesktop.portal.Desktop"
OBJECT_PATH = "/org/freedesktop/portal/desktop"
SCREENSHOT = "org.freedesktop.portal.Screenshot"
REQUEST = "org.freedesktop.portal.Request"
INTERFACES = "/usr/share/dbus-1/interfaces"


def noise_pixel(x, y):
    """The known pattern: every pixel differs from its neighbours in every channel."""
    v = (((x + 1) * 73856093) ^ ((y + 1) * 19349663)) & 0xFFFFFFFF
    v = (v * 2654435761) & 0xFFFFFFFF
    return (v >> 24) & 0xFF, (v >> 16) & 0xFF, (v >> 8) & 0xFF


def write_png(path, width, height):
    rows = bytearray()
    for y in range(height):
        rows.append(0)
        for x in range(width):
            rows.extend(noise_pixel(x, y))

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))

    header = struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)
    with open(path, "wb") as out:
        out.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) +
                  chunk(b"IDAT", zlib.compress(bytes(rows), 6)) + chunk(b"IEND", b""))


def signature(interface_file, interface, member, kind):
    """The (in, out) argument types of a method, or the types of a signal, as the
    installed interface description gives them."""
    tree = ElementTree.parse(os.path.join(INTERFACES, interface_file))
    for node in tree.iter("interface"):
        if node.get("name") != interface:
            continue
        for element in node.iter(kind):
            if element.get("name") == member:
                args = element.findall("arg")
                ins = "".join(a.get("type") for a in args if a.get("direction", "in") == "in")
                outs = "".join(a.get("type") for a in args if a.get("direction") == "out")
                return ins, outs
    raise SystemExit(f"stand-in portal: {interface}.{member} is not described")


# The stand-in's signatures are the installed descriptions' own.
SCREENSHOT_IN, SCREENSHOT_OUT = signature(SCREENSHOT + ".xml", SCREENSHOT, "Screenshot",
                                          "method")
RESPONSE_TYPES, _ = signature(REQUEST + ".xml", REQUEST, "Response", "signal")
assert (SCREENSHOT_IN, SCREENSHOT_OUT, RESPONSE_TYPES) == ("sa{sv}", "o", "ua{sv}")


class Request(dbus.service.Object):
    def __init__(self, bus, path, on_close):
        super().__init__(bus, path)
        self.path = path
        self.on_close = on_close

    @dbus.service.signal(REQUEST, signature=RESPONSE_TYPES)
    def Response(self, response, results):
        pass

    @dbus.service.method(REQUEST, in_signature="", out_signature="")
    def Close(self):
        print("closed", self.path, flush=True)
        self.on_close(self)


class Portal(dbus.service.Object):
    def __init__(self, bus, options):
        super().__init__(bus, OBJECT_PATH)
        self.bus = bus
        self.options = options
        self.count = 0
        self.requests = []

    @dbus.service.method(SCREENSHOT, in_signature=SCREENSHOT_IN, out_signature=SCREENSHOT_OUT,
                         sender_keyword="sender")
    def Screenshot(self, parent_window, options, sender=None):
        shown = {str(k): (bool(v) if isinstance(v, dbus.Boolean) else str(v))
                 for k, v in options.items()}
        print("call", repr(str(parent_window)), sorted(shown.items()), flush=True)
        token = str(options.get("handle_token", "t%d" % self.count))
        path = "/org/freedesktop/portal/desktop/request/%s/%s" % (
            sender.lstrip(":").replace(".", "_"), token)
        request = Request(self.bus, path, self.forget)
        self.requests.append(request)
        self.count += 1
        GLib.idle_add(self.respond, request)
        return dbus.ObjectPath(path)

    def forget(self, request):
        if request in self.requests:
            self.requests.remove(request)
            request.remove_from_connection()

    def respond(self, request):
        mode = self.options.mode
        results = dbus.Dictionary({}, signature="sv")
        if mode == "silent":
            return False
        if mode in ("refuse", "cancel"):
            request.Response(dbus.UInt32(1 if mode == "refuse" else 2), results)
            self.forget(request)
            return False
        path = os.path.join(self.options.folder, "Screenshot-%d.png" % self.count)
        if mode == "answer":
            write_png(path, self.options.width, self.options.height)
        elif mode == "bad-file":
            with open(path, "wb") as out:
                out.write(b"\x89PNG\r\n\x1a\nthis is not the rest of an image")
        results["uri"] = dbus.String("file://" + path)
        request.Response(dbus.UInt32(0), results)
        self.forget(request)
        return False


class OtherInterface(dbus.service.Object):
    """What the portal object serves in no-screenshot mode: a portal without the
    screenshot back-end still answers on its path."""

    @dbus.service.method("org.freedesktop.portal.Settings", in_signature="", out_signature="u")
    def Version(self):
        return dbus.UInt32(1)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--mode", default="answer",
                        choices=["answer", "refuse", "cancel", "silent", "bad-file",
                                 "missing-file", "no-screenshot"])
    parser.add_argument("--folder", required=True)
    parser.add_argument("--size", default="640x480")
    parser.add_argument("--reference")
    options = parser.parse_args()
    options.width, options.height = (int(v) for v in options.size.split("x"))
    if options.reference:
        write_png(options.reference, options.width, options.height)

    dbus.mainloop.glib.DBusGMainLoop(set_as_default=True)
    bus = dbus.SessionBus()
    if options.mode == "no-screenshot":
        served = OtherInterface(bus, OBJECT_PATH)
    else:
        served = Portal(bus, options)
    name = dbus.service.BusName(BUS_NAME, bus, do_not_queue=True)
    print("ready", flush=True)
    loop = GLib.MainLoop()
    try:
        loop.run()
    except KeyboardInterrupt:
        pass
    del name, served
    return 0


if __name__ == "__main__":
    sys.exit(main())
