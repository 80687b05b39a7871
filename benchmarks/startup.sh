#!/usr/bin/env bash
# Start-up of tq_screenshot beside flameshot on a private 3840x2160 Xvfb desktop with a
# photo-like wallpaper and three xterms.
#   benchmarks/startup.sh [build dir] [runs] [baseline]
#                                                    first visible paint and peak memory of
#                                                    both (medians, ratios), then the time
#                                                    to the overlay mapped; with baseline
#                                                    (another tq_screenshot, e.g. an older
#                                                    build) that one too, in the same run
#   benchmarks/startup.sh --keys [build dir] [runs]  key-readiness: Escape sent 20 ms after
#                                                    the first paint must end the program
# Defaults: build/release, 7 runs. Needs Xvfb, xterm, xdotool and ImageMagick; installs
# flameshot for the run when it is missing. The build dir must hold tq_screenshot,
# bench_first_paint and bench_startup_map_timer
# (cmake --build <dir> --target tq_screenshot bench_first_paint bench_startup_map_timer).
set -euo pipefail
cd "$(dirname "$0")/.."
mode=paint
if [ "${1:-}" = "--keys" ]; then
  mode=keys
  shift
fi
build="$(cd "${1:-build/release}" && pwd)"
runs="${2:-7}"
baseline="${3:-}"
program="$build/src/screenshot/tq_screenshot"
paint="$build/benchmarks/bench_first_paint"
timer="$build/benchmarks/bench_startup_map_timer"
for f in "$program" "$paint" "$timer"; do
  [ -x "$f" ] || { echo "startup.sh: $f is missing; build it first" >&2; exit 2; }
done
. benchmarks/peers.sh
. benchmarks/desktop.sh
[ "$mode" = paint ] && ensure_peers flameshot

bench_scratch
start_xvfb 3840x2160
photo_desktop 3840x2160 80x24+100+100 100x40+900+300 60x20+2000+1200
# The pixel watched: on the wallpaper, away from the windows.
x=3000 y=1900

if [ "$mode" = keys ]; then
  echo "tq_screenshot: Escape 20 ms after the first paint ($runs runs):"
  "$paint" --escape 20 "$x" "$y" "$runs" "$program" 2>/dev/null
  exit 0
fi

field() { sed -n "s/.*median $1 \([0-9.]*\).*/\1/p" <<<"$2" | tail -n1; }
echo "tq_screenshot, first visible paint and peak memory ($runs runs):"
ours="$("$paint" "$x" "$y" "$runs" "$program" 2>/dev/null)"
printf '%s\n' "$ours"
echo "flameshot gui, the same ($runs runs):"
peer="$(dbus-run-session -- "$paint" "$x" "$y" "$runs" flameshot gui 2>/dev/null)"
printf '%s\n' "$peer"
awk -v a="$(field "first paint" "$ours")" -v b="$(field "first paint" "$peer")" \
    -v c="$(field "peak memory" "$ours")" -v d="$(field "peak memory" "$peer")" \
    'BEGIN { printf "ratios to flameshot: first paint %.2f, peak memory %.2f\n", a / b, c / d }'
if [ -n "$baseline" ]; then
  echo "baseline $baseline, the same ($runs runs):"
  base="$("$paint" "$x" "$y" "$runs" "$baseline" 2>/dev/null)"
  printf '%s\n' "$base"
  awk -v a="$(field "first paint" "$base")" -v b="$(field "first paint" "$peer")" \
      -v c="$(field "peak memory" "$base")" -v d="$(field "peak memory" "$peer")" \
      'BEGIN { printf "baseline ratios to flameshot: first paint %.2f, peak memory %.2f\n", a / b, c / d }'
fi

echo "tq_screenshot, start to the overlay mapped ($runs runs):"
"$timer" "$runs" "$program" 2>/dev/null
