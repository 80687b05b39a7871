#!/usr/bin/env bash
# Writes one installation value of the suite: a text value under
# HKEY_LOCAL_MACHINE\Software\Brindle\Zovodev of the machine-wide settings store
# (/etc/brindle-registry, or $TQ_MACHINE_REGISTRY), readable by every user and written
# only by the installation. The value is read from standard input (one line), never
# from the command line, where every user could see it in the process list.
#   printf '%s\n' "$VALUE" | scripts/set-installation-value.sh <name>
# Runs as root, or re-runs itself through sudo when the store is not writable.
set -euo pipefail
name="${1:-}"
if ! [[ "$name" =~ ^[A-Za-z0-9_-]+$ ]]; then
  echo "set-installation-value: a value name of letters, digits, '_' and '-' is needed" >&2
  exit 2
fi
root="${TQ_MACHINE_REGISTRY:-/etc/brindle-registry}"
case "$root" in
  /*) ;;
  *) root=/etc/brindle-registry ;;
esac

existing="$root"
while [ ! -e "$existing" ]; do existing="$(dirname "$existing")"; done
if [ ! -w "$existing" ] && [ "$(id -u)" -ne 0 ]; then
  exec sudo env TQ_MACHINE_REGISTRY="$root" "$0" "$name"
fi

IFS= read -r value || true
TQ_VALUE="$value" python3 - "$root" "$name" <<'PY'
import os, struct, sys, tempfile

root, name = sys.argv[1], sys.argv[2]
value = os.environ["TQ_VALUE"]
# Same layout and format as the user's store (src/platform/registry/Registry.h): one folder per
# key component (case-folded), one file per value, written whole and renamed in place.
folder = os.path.join(root, "HKEY_LOCAL_MACHINE", "software", "brindle", "zovodev")
old = os.umask(0o022)
try:
    os.makedirs(root, mode=0o755, exist_ok=True)
    path = root
    for part in os.path.relpath(folder, root).split(os.sep):
        path = os.path.join(path, part)
        if not os.path.isdir(path):
            os.makedirs(path, mode=0o755, exist_ok=True)
    os.chmod(root, os.stat(root).st_mode | 0o755)
    name_bytes = name.encode("utf-16-le")
    data = value.encode("utf-16-le")
    content = b"BRREGV1\n" + struct.pack("<III", 1, len(name_bytes), len(data)) + name_bytes + data
    fd, temp = tempfile.mkstemp(prefix=".tmp-", dir=folder)
    with os.fdopen(fd, "wb") as out:
        out.write(content)
        out.flush()
        os.fsync(out.fileno())
    os.chmod(temp, 0o644)
    os.rename(temp, os.path.join(folder, name.lower() + ".val"))
    dirfd = os.open(folder, os.O_RDONLY | os.O_DIRECTORY)
    os.fsync(dirfd)
    os.close(dirfd)
finally:
    os.umask(old)
PY
echo "set-installation-value: $name written to $root"
