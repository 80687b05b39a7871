#!/usr/bin/env bash
# First visible paint and peak memory of several builds of tq_screenshot (or any programs
# that paint the whole screen, e.g. the floor program of the approach) side by side with
# flameshot, on one private 3840x2160 Xvfb desktop with a photo-like wallpaper and three
# xterms. The programs take turns run by run, so that a change in the machine's load
# touches all of them alike.
#   benchmarks/compare_startup.sh [--runs N] [--build DIR] name=program...
# Each name=program is measured; flameshot gui is added as "flameshot". Prints each run and
# then, per name, the medians and the ratios to the first name and to flameshot.
# Defaults: 7 runs, build/release (which must hold bench_first_paint). Needs Xvfb, xterm,
# xdotool and ImageMagick; installs flameshot for the run when it is missing.
set -euo pipefail
cd "$(dirname "$0")/.."
runs=7
build=build/release
while [ $# -gt 0 ]; do
  case "$1" in
    --runs) runs="$2"; shift 2 ;;
    --build) build="$2"; shift 2 ;;
    *) break ;;
  esac
done
[ $# -gt 0 ] || { echo "usage: $0 [--runs N] [--build DIR] name=program..." >&2; exit 2; }
paint="$(cd "$build" && pwd)/benchmarks/bench_first_paint"
[ -x "$paint" ] || { echo "compare_startup.sh: $paint is missing; build it first" >&2; exit 2; }
names=() programs=()
for pair in "$@"; do
  names+=("${pair%%=*}")
  programs+=("$(realpath "${pair#*=}")")
done
. benchmarks/peers.sh
. benchmarks/desktop.sh
ensure_peers flameshot

bench_scratch
start_xvfb 3840x2160
photo_desktop 3840x2160 80x24+100+100 100x40+900+300 60x20+2000+1200
# The pixel watched: on the wallpaper, away from the windows.
x=3000 y=1900

results="$scratch/results"
: >"$results"
record() {  # record <name> <output of one bench_first_paint run>
  sed -n "s/^run 1: first paint \([0-9.]*\) ms\(, peak memory \([0-9.]*\) MB\)\{0,1\}.*/$1 \1 \3/p" <<<"$2" |
    tee -a "$results"
}
for run in $(seq 1 "$runs"); do
  echo "round $run:"
  for i in "${!names[@]}"; do
    record "${names[$i]}" "$("$paint" "$x" "$y" 1 "${programs[$i]}" 2>/dev/null)"
  done
  record flameshot "$(dbus-run-session -- "$paint" "$x" "$y" 1 flameshot gui 2>/dev/null)"
done

echo "medians of $runs runs (first paint ms, peak memory MB; ratios to ${names[0]} and to flameshot):"
awk -v first="${names[0]}" '
  function median(list,   n, v, i, j, t) {
    n = split(list, v, " ")
    for (i = 1; i <= n; ++i) for (j = i + 1; j <= n; ++j) if (v[j] + 0 < v[i] + 0) { t = v[i]; v[i] = v[j]; v[j] = t }
    return n ? v[int((n + 1) / 2)] : 0
  }
  { if (!($1 in paint)) order[++count] = $1; paint[$1] = paint[$1] " " $2; if ($3 != "") peak[$1] = peak[$1] " " $3 }
  END {
    for (i = 1; i <= count; ++i) { n = order[i]; p[n] = median(paint[n]); m[n] = median(peak[n]) }
    for (i = 1; i <= count; ++i) {
      n = order[i]
      printf "  %-26s paint %7.1f (%.2f x %s, %.2f x flameshot)", n, p[n], p[n] / p[first], first, p[n] / p["flameshot"]
      if (m[n] > 0 && m[first] > 0 && m["flameshot"] > 0)
        printf "  peak %6.1f (%.2f x %s, %.2f x flameshot)", m[n], m[n] / m[first], first, m[n] / m["flameshot"]
      printf "\n"
    }
  }' "$results"
