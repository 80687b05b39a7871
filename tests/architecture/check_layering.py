#!/usr/bin/env python3
"""Checks that the sources include only what their room may use.

Every source under src/ lies in one room, the longest of the prefixes below that its path
starts with. A file may include headers of its own room and of the rooms its line names:

    platform/process    -> nothing of ours
    platform/registry   -> platform/process
    platform/crash      -> platform/process
    platform/x11        -> platform/process, platform/grab   (the desktop shows the grab)
    platform/grab       -> platform/process, platform/x11    (the display connection)
    common              -> platform/crash, platform/process, platform/registry, platform/x11
    comms               -> common, platform/process
    screenshot/widgets  -> common, and of the platform only platform/x11/SystemDesktop.h
    screenshot/widgets/annotations, screenshot/widgets/toolbars
                        -> screenshot/widgets, common
    screenshot/image    -> common, platform
    screenshot/editor   -> screenshot/image, the widgets' rooms, comms, common, platform
    screenshot/overlay  -> screenshot/editor and everything the editor may use
    screenshot/app      -> screenshot/overlay and everything it may use
    screenshot/launcher -> platform/grab, platform/x11

A source of a layer with rooms (platform, screenshot) that lies in none of its rooms is
reported too: each new file goes into the room of its concern.

Usage: check_layering.py [SRC_DIR]   (default: the src/ folder beside tests/)
Prints one line per include that breaks the rule and exits 1 when there is any.
"""

import os
import re
import sys

PLATFORM = {"platform/crash", "platform/grab", "platform/process", "platform/registry",
            "platform/x11"}
WIDGETS = {"screenshot/widgets", "screenshot/widgets/annotations", "screenshot/widgets/toolbars"}
EDITOR = {"screenshot/image", "comms", "common"} | WIDGETS | PLATFORM
OVERLAY = {"screenshot/editor"} | EDITOR
APP = {"screenshot/overlay"} | OVERLAY

ALLOWED = {
    "platform/process": set(),
    "platform/registry": {"platform/process"},
    "platform/crash": {"platform/process"},
    "platform/x11": {"platform/process", "platform/grab"},
    "platform/grab": {"platform/process", "platform/x11"},
    "common": {"platform/crash", "platform/process", "platform/registry", "platform/x11"},
    "comms": {"common", "platform/process"},
    "screenshot/widgets": {"common"},
    "screenshot/widgets/annotations": {"screenshot/widgets", "common"},
    "screenshot/widgets/toolbars": {"screenshot/widgets", "common"},
    "screenshot/image": {"common"} | PLATFORM,
    "screenshot/editor": EDITOR,
    "screenshot/overlay": OVERLAY,
    "screenshot/app": APP,
    "screenshot/launcher": {"platform/grab", "platform/x11"},
}
# Single headers a room may include beside its rooms: the widgets reach the platform
# through the desktop's one door.
DOORS = {"screenshot/widgets": {"platform/x11/SystemDesktop.h"}}
LAYERS_WITH_ROOMS = ("platform", "screenshot")

SOURCE_SUFFIXES = (".h", ".hpp", ".cpp", ".cc", ".c")
INCLUDE = re.compile(r'^\s*#\s*include\s*[<"]([^">]+)[">]')


def room_of(relative_path):
    """The room of a path relative to src/ (the longest matching prefix), or None."""
    parts = relative_path.replace(os.sep, "/").split("/")
    for length in range(len(parts) - 1, 0, -1):
        prefix = "/".join(parts[:length])
        if prefix in ALLOWED:
            return prefix
    return None


def violations(src_dir):
    found = []
    for folder, _, files in os.walk(src_dir):
        for name in sorted(files):
            if not name.endswith(SOURCE_SUFFIXES):
                continue
            path = os.path.join(folder, name)
            relative = os.path.relpath(path, src_dir).replace(os.sep, "/")
            own = room_of(relative)
            if own is None:
                if relative.split("/")[0] in LAYERS_WITH_ROOMS:
                    found.append("%s: lies in no room of %s"
                                 % (relative, relative.split("/")[0]))
                continue
            with open(path, encoding="utf-8", errors="replace") as source:
                for number, line in enumerate(source, 1):
                    match = INCLUDE.match(line)
                    if not match or "/" not in match.group(1):
                        continue
                    header = match.group(1)
                    target = room_of(header)
                    if target is None and header.split("/")[0] in LAYERS_WITH_ROOMS:
                        target = header.split("/")[0]
                    if target is None or target == own or target in ALLOWED[own]:
                        continue
                    if header in DOORS.get(own, set()):
                        continue
                    found.append("%s:%d: %s may not include %s (%s)"
                                 % (relative, number, own, target, header))
    return found


def main(argv):
    here = os.path.dirname(os.path.abspath(__file__))
    src_dir = argv[1] if len(argv) > 1 else os.path.join(here, "..", "..", "src")
    if not os.path.isdir(src_dir):
        print("no such folder: %s" % src_dir, file=sys.stderr)
        return 2
    found = violations(src_dir)
    for line in found:
        print(line)
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
