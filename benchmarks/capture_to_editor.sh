#!/usr/bin/env bash
# Capture to editing window on a private 3840x2160 Xvfb desktop, beside maim (or
# ImageMagick's import) on the same desktop.
#   benchmarks/capture_to_editor.sh [build dir] [runs]     (defaults: build/release, 5)
# Needs: Xvfb and ImageMagick; installs maim for the run when it is missing. The build
#   dir must hold bench_capture_to_editor (cmake --build <dir> --target bench_capture_to_editor).
set -euo pipefail
cd "$(dirname "$0")/.."
build="$(cd "${1:-build/release}" && pwd)"
runs="${2:-5}"
program="$build/benchmarks/bench_capture_to_editor"
[ -x "$program" ] || { echo "capture_to_editor.sh: $program is missing; build it first" >&2; exit 2; }
. benchmarks/peers.sh
. benchmarks/desktop.sh
ensure_peers maim

bench_scratch
start_xvfb 3840x2160
export QT_QPA_PLATFORM=xcb

"$program" "$runs" 2>/dev/null
