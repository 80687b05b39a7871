#!/usr/bin/env python3
"""Reads one key folder of the settings store straight from its files (the README's
format) and prints what listing the key's values must print: the value files in file
name order, each decoded from its own bytes.

Usage: read_store_values.py <key folder>
"""

import os
import struct
import sys

NAME_UNITS = 255      # the listing's name buffer, NUL included
DATA_BYTES = 1024     # the listing's data buffer
KEY_SETTINGS = {"log_encryption_key", "installation_token_key"}
ERROR_MORE_DATA = 234


def utf16_until_nul(data):
    units = struct.unpack("<%dH" % (len(data) // 2), data[: len(data) // 2 * 2])
    text = []
    for unit in units:
        if unit == 0:
            break
        text.append(unit)
    return struct.pack("<%dH" % len(text), *text).decode("utf-16-le", errors="replace")


def main(folder):
    out = ["registry open success"]
    files = sorted(f for f in os.listdir(folder)
                   if not f.startswith(".") and f.endswith(".val")
                   and os.path.isfile(os.path.join(folder, f)))
    index = 0
    for name in files:
        out.append("index = %d" % index)
        index += 1
        with open(os.path.join(folder, name), "rb") as value_file:
            content = value_file.read()
        assert content[:8] == b"BRREGV1\n"
        _, name_bytes, data_bytes = struct.unpack("<III", content[8:20])
        value_name = content[20:20 + name_bytes].decode("utf-16-le")
        data = content[20 + name_bytes:20 + name_bytes + data_bytes]
        if name_bytes // 2 >= NAME_UNITS or data_bytes > DATA_BYTES:
            out.append("RegEnumKeyValue failed error code%d" % ERROR_MORE_DATA)
            continue
        if value_name.lower() in KEY_SETTINGS:
            continue
        out.append("Success getting value from sub-key: %s value =%s" % (value_name, utf16_until_nul(data)))
    out.append("index = %d" % index)
    out.append("finished reading registry")
    sys.stdout.write("\n".join(out) + "\n")


if __name__ == "__main__":
    main(sys.argv[1])
