#!/usr/bin/env bash
# Installs the dependencies, builds the tool, prepares this user's settings and starts it.
# Arguments are passed to the tool (e.g. -p <hub port>).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
scripts/build.sh release --target tq_screenshot tq_regtool
scripts/setup-user.sh build/release
exec build/release/src/screenshot/tq_screenshot "$@"
