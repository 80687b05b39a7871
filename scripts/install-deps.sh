#!/usr/bin/env bash
# Installs every Debian 12 package the tool, its tests and its benchmarks need.
# Works as root, or as a normal user through sudo.
set -euo pipefail

PACKAGES=(
  # toolchain
  build-essential cmake ninja-build pkg-config git clang clang-format libclang-rt-14-dev
  # libraries
  qt6-base-dev qt6-base-dev-tools libgl-dev libxcb1-dev libxcb-screensaver0-dev libxcb-shm0-dev libx11-xcb-dev
  libxcb-randr0-dev
  libfontconfig-dev
  libboost1.74-dev libboost-thread1.74-dev libboost-system1.74-dev
  libboost-filesystem1.74-dev libboost-regex1.74-dev libboost-date-time1.74-dev
  libboost-serialization1.74-dev libboost-iostreams1.74-dev libboost-random1.74-dev
  libboost-atomic1.74-dev libboost-chrono1.74-dev
  libssl-dev openssl zlib1g-dev libiberty-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  # X server and desktop tools used by the tests
  xvfb xauth x11-utils x11-xserver-utils xdotool xclip imagemagick xterm poppler-utils openbox
  # the opener the program starts for the upload folder and for links (xdg-open)
  xdg-utils
  # fonts the widgets ask for
  fonts-open-sans fonts-liberation fontconfig
  # independent checkers
  python3 desktop-file-utils strace libc6-dbg
  # the Debian package: its dependencies (dpkg-shlibdeps) and its check
  dpkg-dev lintian
  # Wayland sessions: a headless compositor with XWayland and native clients, a private
  # session bus, the stand-in desktop portal (Python D-Bus) and the portal's interface files
  weston xwayland dbus dbus-daemon python3-dbus python3-gi xdg-desktop-portal-dev
)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

SUDO=""
if [ "$(id -u)" -ne 0 ]; then
  SUDO="sudo"
fi

if [ ${#missing[@]} -eq 0 ]; then
  echo "install-deps: all packages present"
else
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -q
  $SUDO env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "${missing[@]}"
fi

# The installation's log key (16 characters, the one the suite's log readers use): a
# deployment passes it in TQ_LOG_KEY, and it goes to the machine-wide settings store.
if [ -n "${TQ_LOG_KEY:-}" ]; then
  if [ "${#TQ_LOG_KEY}" -ne 16 ]; then
    echo "install-deps: TQ_LOG_KEY must be exactly 16 characters" >&2
    exit 2
  fi
  printf '%s\n' "$TQ_LOG_KEY" | "$(dirname "$0")/set-installation-value.sh" log_encryption_key
fi
