#!/usr/bin/env bash
# Builds the release tree and its Debian package; prints the package's path.
#   scripts/package.sh        -> build/package/tq-screenshot_<version>-1_<arch>.deb
# Install it with `apt install ./build/package/<file>.deb` (README, "Installing").
set -euo pipefail
cd "$(dirname "$0")/.."
# The release tree as it is configured (scripts/build.sh makes it when it is missing).
if [ -f build/release/build.ninja ]; then
  cmake --build build/release --parallel "${TQ_JOBS:-$(nproc)}" >/dev/null
else
  scripts/build.sh release >/dev/null
fi
rm -rf build/package
(cd build/release && cpack -G DEB -B "$(pwd)/../package" >/dev/null)
rm -rf build/package/_CPack_Packages
ls build/package/*.deb
