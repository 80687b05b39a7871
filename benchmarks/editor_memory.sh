#!/usr/bin/env bash
# Peak memory with the overlay up and with a whole-desktop capture open in the editing
# window, tq_screenshot beside flameshot, on private Xvfb desktops of 1920x1080 and
# 3840x2160 (a photo-like wallpaper and three xterms).
#   benchmarks/editor_memory.sh [build dir] [runs]      (defaults: build/release, 3)
# For each program and size: the peak resident set (VmHWM of /proc/<pid>/status) once the
# overlay has settled, then again once the whole desktop is selected and open for editing:
# for tq_screenshot a drag from corner to corner and the selection bar's capture button (the
# editing window "Brindle Zovodev" shown), for flameshot Ctrl+A in its capture window, which
# is its editor. Prints the medians and the ratios to flameshot.
# Needs Xvfb, xterm, xdotool, ImageMagick and python3; installs flameshot for the run when it
# is missing. The build dir must hold tq_screenshot (cmake --build <dir> --target tq_screenshot).
set -euo pipefail
cd "$(dirname "$0")/.."
build="$(cd "${1:-build/release}" && pwd)"
runs="${2:-3}"
program="$build/src/screenshot/tq_screenshot"
[ -x "$program" ] || { echo "editor_memory.sh: $program is missing; build it first" >&2; exit 2; }
. benchmarks/peers.sh
. benchmarks/desktop.sh
ensure_peers flameshot

bench_scratch

# Time given to a program to settle after each step, and the limit of each wait.
settle=2
waits=200

peak() { sed -n 's/^VmHWM:[[:space:]]*\([0-9]*\) kB/\1/p' "/proc/$1/status"; }
median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

wait_visible() {  # wait_visible <xdotool search arguments...>
  for _ in $(seq 1 "$waits"); do
    xdotool search --onlyvisible "$@" >/dev/null 2>&1 && return 0
    sleep 0.1
  done
  return 1
}

stop_program() {
  kill -INT "$1" 2>/dev/null || true
  for _ in $(seq 1 50); do
    kill -0 "$1" 2>/dev/null || break
    sleep 0.1
  done
  kill -KILL "$1" 2>/dev/null || true
  wait "$1" 2>/dev/null || true
}

# The centre of the selection bar's capture button: the leftmost light-blue pixels of the
# camera icon in the bar's first row, at the bottom right of a whole-desktop selection.
capture_button() {  # capture_button <width> <height>
  local strip_width=800 strip_top=$(($2 - 41))
  import -window root -crop "${strip_width}x26+$(($1 - strip_width))+${strip_top}" +repage -depth 8 rgb:- |
    python3 -c '
import sys
width, left, top = int(sys.argv[1]), int(sys.argv[2]), int(sys.argv[3])
data = sys.stdin.buffer.read()
points = [(i // 3 % width, i // 3 // width) for i in range(0, len(data), 3)
          if data[i] < 150 and data[i + 1] > 170 and data[i + 2] > 200]
if not points:
    sys.exit("editor_memory.sh: no capture button found")
first = min(x for x, _ in points)
icon = [(x, y) for x, y in points if x < first + 32]
print(left + sum(x for x, _ in icon) // len(icon), top + sum(y for _, y in icon) // len(icon))
' "$strip_width" "$(($1 - strip_width))" "$strip_top"
}

# Prints "overlay_kB editor_kB" for one start of tq_screenshot.
measure_ours() {  # measure_ours <width> <height>
  "$program" >"$scratch/ours.log" 2>&1 &
  local pid=$!
  wait_visible --pid "$pid" || { stop_program "$pid"; return 1; }
  sleep "$settle"
  local overlay
  overlay="$(peak "$pid")"
  xdotool mousemove 0 0 mousedown 1 mousemove $(($1 / 3)) $(($2 / 3)) \
    mousemove $(($1 * 2 / 3)) $(($2 * 2 / 3)) mousemove $(($1 - 1)) $(($2 - 1)) mouseup 1
  sleep "$settle"
  local button
  button="$(capture_button "$1" "$2")"
  # shellcheck disable=SC2086
  xdotool mousemove $button click 1
  wait_visible --name "Brindle Zovodev" || { stop_program "$pid"; return 1; }
  sleep "$settle"
  echo "$overlay $(peak "$pid")"
  stop_program "$pid"
}

measure_flameshot() {  # measure_flameshot <width> <height>
  dbus-run-session -- sh -c 'flameshot gui & echo $! >"$0"; wait' "$scratch/flameshot.pid" \
    >"$scratch/flameshot.log" 2>&1 &
  local session=$!
  for _ in $(seq 1 "$waits"); do [ -s "$scratch/flameshot.pid" ] && break; sleep 0.05; done
  local pid
  pid="$(cat "$scratch/flameshot.pid")"
  rm -f "$scratch/flameshot.pid"
  wait_visible --pid "$pid" || { stop_program "$pid"; wait "$session" 2>/dev/null; return 1; }
  sleep "$settle"
  local overlay
  overlay="$(peak "$pid")"
  xdotool mousemove $(($1 / 2)) $(($2 / 2)) key ctrl+a
  sleep "$settle"
  echo "$overlay $(peak "$pid")"
  stop_program "$pid"
  wait "$session" 2>/dev/null || true
}

for size in 1920x1080 3840x2160; do
  width="${size%x*}" height="${size#*x}"
  start_xvfb "$size"
  photo_desktop "$size" 80x24+100+100 100x40+500+300 60x20+1200+600

  : >"$scratch/ours" && : >"$scratch/peer"
  for run in $(seq 1 "$runs"); do
    measure_ours "$width" "$height" >>"$scratch/ours"
    measure_flameshot "$width" "$height" >>"$scratch/peer"
    echo "$size run $run: tq_screenshot $(tail -n1 "$scratch/ours") kB, flameshot $(tail -n1 "$scratch/peer") kB" >&2
  done
  ours_overlay="$(cut -d' ' -f1 "$scratch/ours" | median)"
  ours_editor="$(cut -d' ' -f2 "$scratch/ours" | median)"
  peer_overlay="$(cut -d' ' -f1 "$scratch/peer" | median)"
  peer_editor="$(cut -d' ' -f2 "$scratch/peer" | median)"
  awk -v s="$size" -v n="$runs" -v a="$ours_overlay" -v b="$peer_overlay" -v c="$ours_editor" -v d="$peer_editor" \
    'BEGIN {
       printf "%s, medians of %d runs (MB):\n", s, n
       printf "  overlay only:   tq_screenshot %6.1f  flameshot %6.1f  ratio %.2f\n", a / 1024, b / 1024, a / b
       printf "  editor open:    tq_screenshot %6.1f  flameshot %6.1f  ratio %.2f\n", c / 1024, d / 1024, c / d
     }'

  stop_desktop
done
