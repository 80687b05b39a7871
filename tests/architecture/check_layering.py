#!/usr/bin/env python3
"""Checks that the sources include only what their layer may use.

Each folder of src/ is one layer; a file may include headers of its own layer and of
the layers below it:

    platform   -> nothing of ours
    common     -> platform
    comms      -> common, platform
    widgets    -> common, platform          (src/screenshot/widgets)
    screenshot -> widgets, comms, common, platform

Usage: check_layering.py [SRC_DIR]   (default: the src/ folder beside tests/)
Prints one line per include that breaks the rule and exits 1 when there is any.
"""

import os
import re
import sys

ALLOWED = {
    "platform": {"platform"},
    "common": {"common", "platform"},
    "comms": {"comms", "common", "platform"},
    "widgets": {"widgets", "common", "platform"},
    "screenshot": {"screenshot", "widgets", "comms", "common", "platform"},
}

SOURCE_SUFFIXES = (".h", ".hpp", ".cpp", ".cc", ".c")
INCLUDE = re.compile(r'^\s*#\s*include\s*[<"]([^">]+)[">]')


def layer_of(relative_path):
    """The layer of a path relative to src/, or None for paths outside every layer."""
    parts = relative_path.replace(os.sep, "/").split("/")
    if parts[0] == "screenshot" and len(parts) > 1 and parts[1] == "widgets":
        return "widgets"
    return parts[0] if parts[0] in ALLOWED else None


def violations(src_dir):
    found = []
    for folder, _, files in os.walk(src_dir):
        for name in sorted(files):
            if not name.endswith(SOURCE_SUFFIXES):
                continue
            path = os.path.join(folder, name)
            relative = os.path.relpath(path, src_dir)
            own = layer_of(relative)
            if own is None:
                continue
            with open(path, encoding="utf-8", errors="replace") as source:
                for number, line in enumerate(source, 1):
                    match = INCLUDE.match(line)
                    if not match or "/" not in match.group(1):
                        continue
                    target = layer_of(match.group(1))
                    if target is not None and target not in ALLOWED[own]:
                        found.append("%s:%d: %s may not include %s (%s)"
                                     % (relative, number, own, target, match.group(1)))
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
