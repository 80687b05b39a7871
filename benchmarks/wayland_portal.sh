#!/usr/bin/env bash
# tq_screenshot on a real Wayland desktop: sway headless (pixman renderer) with XWayland, the
# desktop portal (xdg-desktop-portal with xdg-desktop-portal-wlr, whose screenshots grim
# takes, and xdg-desktop-portal-gtk for the Access dialog that the Screenshot portal needs),
# pipewire and two native Wayland clients, all as an unprivileged user (sway refuses root).
#   benchmarks/wayland_portal.sh [build dir] [runs]
# First one capture: the overlay's first paint, read from its own window (XWayland's root
# has no pixels), is compared pixel by pixel with the overlay grey of grim's image of the
# output (ImageMagick, compare -metric AE); the portal's temporary file must be gone. Then
# launch to the overlay window mapped with a picture, tq_screenshot beside flameshot gui
# (medians of [runs], default 5). Run as root (it installs the packages and switches user).
set -euo pipefail
cd "$(dirname "$0")/.."
build="$(cd "${1:-build/release}" && pwd)"
runs="${2:-5}"
program="$build/src/screenshot/tq_screenshot"
[ -x "$program" ] || { echo "wayland_portal.sh: $program is missing; build it first" >&2; exit 2; }
[ "$(id -u)" -eq 0 ] || { echo "wayland_portal.sh: run as root" >&2; exit 2; }
. benchmarks/peers.sh
ensure_peers sway xwayland xdg-desktop-portal xdg-desktop-portal-wlr xdg-desktop-portal-gtk \
  grim pipewire dbus imagemagick x11-utils weston flameshot

user=65534
size=1280x800
scratch="$(mktemp -d /tmp/tq-wayland-bench-XXXXXX)"
chmod 755 "$scratch"
mkdir -m 700 "$scratch/run" "$scratch/home"
chown "$user:$user" "$scratch/run" "$scratch/home"
# Each background process leads a process group of its own, which holds what it starts
# (sway's XWayland, the services the session bus starts); the groups end with the script.
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill -- "-$pid" 2>/dev/null || true; done
  rm -rf "$scratch"
}
trap cleanup EXIT

# sway writes its clients' environment (the XWayland display, the bus) for the rest.
cat >"$scratch/config" <<EOF
output HEADLESS-1 resolution $size position 0 0
xwayland enable
exec env > $scratch/home/env.txt
EOF
chmod 644 "$scratch/config"
as_user() { setpriv --reuid=$user --regid=$user --clear-groups env -i "${session[@]}" "$@"; }
# In the background, in a group of its own; its pid (and group) in $!.
start_as_user() {
  setsid setpriv --reuid=$user --regid=$user --clear-groups env -i "${session[@]}" "$@" &
}
session=(HOME="$scratch/home" XDG_RUNTIME_DIR="$scratch/run" PATH=/usr/bin:/bin
  WLR_BACKENDS=headless WLR_RENDERER=pixman WLR_LIBINPUT_NO_DEVICES=1 XDG_CURRENT_DESKTOP=sway)
start_as_user dbus-run-session -- sway -c "$scratch/config" >"$scratch/sway.log" 2>&1
pids+=($!)
for _ in $(seq 100); do [ -s "$scratch/home/env.txt" ] && break; sleep 0.1; done
[ -s "$scratch/home/env.txt" ] || { echo "sway did not start:" >&2; cat "$scratch/sway.log" >&2; exit 1; }
mapfile -t session < <(grep -E '^(HOME|XDG_RUNTIME_DIR|PATH|WAYLAND_DISPLAY|DISPLAY|DBUS_SESSION_BUS_ADDRESS|SWAYSOCK)=' "$scratch/home/env.txt")
# The gtk back-end is chosen for desktops named gnome: both are named.
session+=(XDG_CURRENT_DESKTOP=sway:gnome)
for daemon in pipewire /usr/libexec/xdg-desktop-portal-wlr /usr/libexec/xdg-desktop-portal-gtk \
  /usr/libexec/xdg-desktop-portal; do
  start_as_user "$daemon" >"$scratch/$(basename "$daemon").log" 2>&1
  pids+=($!)
  sleep 1
done
# Two still windows: the portal's image and grim's must show the same.
for client in weston-flower weston-terminal; do
  start_as_user "$client" >/dev/null 2>&1
  pids+=($!)
done
sleep 1

# The program's 'WxH+0+0' top-level window once it shows; empty after 20 s.
output_window() {
  local deadline=$((SECONDS + 20))
  while [ $SECONDS -lt $deadline ]; do
    local id
    id="$(as_user xwininfo -root -children 2>/dev/null |
      awk -v s="$size" '$0 ~ ("\"" name "\"") && $0 ~ (" " s "\\+0\\+0") { print $1; exit }' name="$1")"
    if [ -n "$id" ] && as_user import -window "$id" "$scratch/home/probe.png" 2>/dev/null; then
      echo "$id"
      return
    fi
    sleep 0.005
  done
}

echo "one capture, compared with grim's image of the output:"
as_user grim "$scratch/home/grim.png"
start_as_user "$program" >"$scratch/program.log" 2>&1
program_pid=$!
pids+=($program_pid)
window="$(output_window tq_screenshot)"
[ -n "$window" ] || { echo "no overlay:" >&2; cat "$scratch/program.log" >&2; exit 1; }
sleep 1
as_user import -window "$window" "$scratch/home/overlay.png"
kill -- "-$program_pid"
wait "$program_pid" 2>/dev/null || true
# The overlay grey: s = 11 R + 16 G + 5 B, (s >> 7) + (s >> 6); the crosshairs at the
# corner (no pointer in a headless session) are left out.
grey='(floor(((11*r+16*g+5*b)*255+0.001)/128)+floor(((11*r+16*g+5*b)*255+0.001)/64))/255'
convert "$scratch/home/grim.png" -fx "$grey" -crop +2+2 +repage "$scratch/grey.png"
convert "$scratch/home/overlay.png" -crop +2+2 +repage "$scratch/shown.png"
echo "pixels of the overlay not the grey of grim's image: $(compare -metric AE "$scratch/grey.png" "$scratch/shown.png" null: 2>&1 || true)"
echo "portal files left in /tmp: $(find /tmp -maxdepth 1 -name 'out.png' -user $user | wc -l)"

# Launch to the output-sized window mapped with a picture, in ms.
time_to_window() {
  local name="$1"
  shift
  local start end
  start=$(date +%s%N)
  start_as_user "$@" >"$scratch/$name.log" 2>&1
  local pid=$!
  [ -n "$(output_window "$name")" ] || { kill -- "-$pid" 2>/dev/null; echo "none"; return; }
  end=$(date +%s%N)
  kill -- "-$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  echo $(((end - start) / 1000000))
}
median() { sort -n | awk '{ a[NR] = $1 } END { print (NR ? a[int((NR + 1) / 2)] : "none") }'; }
for tool in tq_screenshot flameshot; do
  results=()
  for _ in $(seq "$runs"); do
    if [ "$tool" = tq_screenshot ]; then
      results+=("$(time_to_window tq_screenshot "$program")")
    else
      results+=("$(time_to_window flameshot env QT_QPA_PLATFORM=xcb XDG_CURRENT_DESKTOP=sway flameshot gui)")
    fi
    sleep 0.5
  done
  echo "$tool: launch to the overlay mapped, ms: ${results[*]}; median $(printf '%s\n' "${results[@]}" | grep -v none | median)"
  [[ " ${results[*]} " == *" none "* ]] && { echo "$tool's output:"; head -n 20 "$scratch/$tool.log"; }
done
