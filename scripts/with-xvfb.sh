#!/usr/bin/env bash
# Runs a command with DISPLAY pointing at a private Xvfb server (started with -noreset,
# stopped afterwards). An existing DISPLAY is ignored so results do not depend on the desktop.
#   scripts/with-xvfb.sh [--screen WxHxD] -- command args...
set -euo pipefail
screen="1920x1080x24"
if [ "${1:-}" = "--screen" ]; then screen="$2"; shift 2; fi
if [ "${1:-}" = "--" ]; then shift; fi

display=""
for n in $(seq 90 140); do
  if [ ! -e "/tmp/.X11-unix/X$n" ] && [ ! -e "/tmp/.X$n-lock" ]; then display=":$n"; break; fi
done
[ -n "$display" ] || { echo "with-xvfb: no free display" >&2; exit 1; }

Xvfb "$display" -screen 0 "$screen" -noreset -nolisten tcp >/dev/null 2>&1 &
xvfb_pid=$!
trap 'kill $xvfb_pid 2>/dev/null || true; wait $xvfb_pid 2>/dev/null || true' EXIT
for _ in $(seq 1 100); do
  [ -e "/tmp/.X11-unix/X${display#:}" ] && break
  sleep 0.05
done
export DISPLAY="$display"
unset WAYLAND_DISPLAY
"$@"
