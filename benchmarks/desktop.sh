# Sourced by the benchmark scripts: a scratch folder that holds the measured programs'
# settings and files, and private Xvfb desktops.
#   bench_scratch                      makes $scratch, points HOME, USERPROFILE and
#                                      XDG_CONFIG_HOME into it, and at exit ends every pid in
#                                      the array pids and removes the folder
#   start_xvfb <WxH>                   a private Xvfb of that size on a free display; sets
#                                      DISPLAY, its pid in $xvfb (also added to pids)
#   photo_desktop <WxH> <geometry>...  a photo-like wallpaper (a gradient with grain: its grey
#                                      differs everywhere) and one xterm per geometry, waited
#                                      for until shown; their pids in the array terms (and pids)
#   stop_desktop                       ends the xterms and the Xvfb started last
bench_scratch() {
  scratch="$(mktemp -d)"
  pids=()
  trap bench_cleanup EXIT
  export HOME="$scratch" USERPROFILE="$scratch" XDG_CONFIG_HOME="$scratch/config"
  mkdir -p "$XDG_CONFIG_HOME"
  unset WAYLAND_DISPLAY
}

bench_cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$scratch"
}

start_xvfb() {  # start_xvfb <WxH>
  rm -f "$scratch/display"
  exec 3>"$scratch/display"
  Xvfb -displayfd 3 -screen 0 "$1x24" -noreset -nolisten tcp >/dev/null 2>&1 &
  xvfb=$!
  pids+=("$xvfb")
  exec 3>&-
  for _ in $(seq 1 100); do
    [ -s "$scratch/display" ] && break
    sleep 0.05
  done
  export DISPLAY=":$(head -n1 "$scratch/display")"
}

photo_desktop() {  # photo_desktop <WxH> <geometry>...
  local size="$1"
  shift
  convert -size "$size" gradient:'#3a6ea5'-'#1c2a3a' -attenuate 0.4 +noise Gaussian "$scratch/wallpaper.png"
  # display exits with a failure status once it has set the root window's background.
  display -window root "$scratch/wallpaper.png" || true
  terms=()
  for geometry in "$@"; do
    xterm -geometry "$geometry" >/dev/null 2>&1 &
    terms+=($!)
  done
  pids+=("${terms[@]}")
  for _ in $(seq 1 100); do
    [ "$(xdotool search --onlyvisible --class xterm 2>/dev/null | wc -l)" -ge "$#" ] && break
    sleep 0.1
  done
}

stop_desktop() {
  for p in "${terms[@]}" "$xvfb"; do kill "$p" 2>/dev/null || true; done
  for p in "${terms[@]}" "$xvfb"; do wait "$p" 2>/dev/null || true; done
  pids=()
  terms=()
}
