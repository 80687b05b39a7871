#!/usr/bin/env bash
# Prepares the settings store of the current user the way the suite's installer does:
# creates the settings key and points "Location" at the folder holding styles/.
# Values already set are kept.
#   scripts/setup-user.sh <build dir>
set -euo pipefail
cd "$(dirname "$0")/.."
build="${1:-build/release}"
regtool="$build/src/platform/tq_regtool"
key='HKEY_CURRENT_USER\Software\Brindle\Zovodev'

"$regtool" create-key "$key"

set_if_unset() {
  local name="$1" value="$2"
  if [ -z "$("$regtool" get "$key" "$name" 2>/dev/null || true)" ]; then
    "$regtool" set "$key" "$name" "$value"
  fi
}

set_if_unset Location "$(pwd)"
set_if_unset Cloud_Home_Folder_ember2 "${HOME:-/tmp}/Zovodev"

# The log key is not a user setting: the installation writes it to the machine-wide
# store (scripts/install-deps.sh with TQ_LOG_KEY).
