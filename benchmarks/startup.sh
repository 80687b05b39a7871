#!/usr/bin/env bash
# Start-up time of tq_screenshot: from process start to the overlay mapped, on a private
# 3840x2160 Xvfb desktop with a few windows; the median of several runs.
#   benchmarks/startup.sh [build dir] [runs]     (defaults: build/release, 9)
# Needs: Xvfb, xterm; the build dir must hold tq_screenshot and bench_startup_map_timer
#   (cmake --build <dir> --target tq_screenshot bench_startup_map_timer).
set -euo pipefail
cd "$(dirname "$0")/.."
build="$(cd "${1:-build/release}" && pwd)"
runs="${2:-9}"
program="$build/src/screenshot/tq_screenshot"
timer="$build/benchmarks/bench_startup_map_timer"
for f in "$program" "$timer"; do
  [ -x "$f" ] || { echo "startup.sh: $f is missing; build it first" >&2; exit 2; }
done

scratch="$(mktemp -d)"
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$scratch"
}
trap cleanup EXIT

# The program's settings and storage stay in the scratch folder.
export HOME="$scratch" USERPROFILE="$scratch" XDG_CONFIG_HOME="$scratch/config"
mkdir -p "$XDG_CONFIG_HOME"

exec 3>"$scratch/display"
Xvfb -displayfd 3 -screen 0 3840x2160x24 -noreset -nolisten tcp -retro >/dev/null 2>&1 &
pids+=($!)
exec 3>&-
for _ in $(seq 1 100); do
  [ -s "$scratch/display" ] && break
  sleep 0.05
done
export DISPLAY=":$(head -n1 "$scratch/display")"
unset WAYLAND_DISPLAY

# A few windows for the snap list.
for geometry in 80x24+100+100 100x40+900+300 60x20+2000+1200 120x50+2600+200; do
  xterm -geometry "$geometry" >/dev/null 2>&1 &
  pids+=($!)
done
for _ in $(seq 1 100); do
  [ "$(xdotool search --onlyvisible --class xterm 2>/dev/null | wc -l)" -ge 4 ] && break
  sleep 0.1
done

echo "tq_screenshot start-up to overlay mapped, 3840x2160 desktop, 4 windows ($runs runs):"
"$timer" "$runs" "$program"
