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
ensure_peers maim

scratch="$(mktemp -d)"
xvfb=""
cleanup() {
  [ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null || true
  wait 2>/dev/null || true
  rm -rf "$scratch"
}
trap cleanup EXIT

# The program's settings and files stay in the scratch folder.
export HOME="$scratch" USERPROFILE="$scratch" XDG_CONFIG_HOME="$scratch/config"
mkdir -p "$XDG_CONFIG_HOME"

exec 3>"$scratch/display"
Xvfb -displayfd 3 -screen 0 3840x2160x24 -noreset -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
exec 3>&-
for _ in $(seq 1 100); do
  [ -s "$scratch/display" ] && break
  sleep 0.05
done
export DISPLAY=":$(head -n1 "$scratch/display")" QT_QPA_PLATFORM=xcb
unset WAYLAND_DISPLAY

"$program" "$runs" 2>/dev/null
