#!/usr/bin/env bash
# Prepares the settings store of the current user the way the suite's installer does:
# creates the settings key and points "Location" at the folder holding styles/; the token
# key of a deployment that passes one (TQ_TOKEN_KEY) goes to the machine-wide store.
# Values already set are kept.
#   scripts/setup-user.sh [<build dir>]     from the source tree (default build/release)
#   tq-screenshot-setup-user                the installed tool (this script, installed)
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
if [ -d "$here/../share/tq-screenshot/styles" ]; then
  # Installed: bin/ beside share/tq-screenshot and sbin/.
  regtool="$here/tq_regtool"
  location="$(cd "$here/../share/tq-screenshot" && pwd)"
  set_installation_value="$here/../sbin/tq-set-installation-value"
else
  cd "$here/.."
  build="${1:-build/release}"
  regtool="$build/src/platform/tq_regtool"
  location="$(pwd)"
  set_installation_value="scripts/set-installation-value.sh"
fi
key='HKEY_CURRENT_USER\Software\Brindle\Zovodev'

"$regtool" create-key "$key"

set_if_unset() {
  local name="$1" value="$2"
  if [ -z "$("$regtool" get "$key" "$name" 2>/dev/null || true)" ]; then
    "$regtool" set "$key" "$name" "$value"
  fi
}

set_if_unset Location "$location"
set_if_unset Cloud_Home_Folder_ember2 "${HOME:-/tmp}/Zovodev"

# The log key is not a user setting: the installation writes it to the machine-wide
# store (scripts/install-deps.sh with TQ_LOG_KEY).

# The 24-character key of installation tokens, in the machine-wide settings key. It is
# the deployment's and must equal the key of the service that reads the tokens, so it is
# written only when the deployment passes it in TQ_TOKEN_KEY; none is ever made up here.
# The machine-wide store belongs to the installation: the value is written through the
# install step's writer (as root, or through sudo), from standard input.
if [ -n "${TQ_TOKEN_KEY:-}" ]; then
  if ! printf '%s' "$TQ_TOKEN_KEY" | LC_ALL=C grep -qx '[ -~]\{24\}'; then
    echo "setup-user: TQ_TOKEN_KEY must be exactly 24 printable ASCII characters" >&2
    exit 2
  fi
  printf '%s\n' "$TQ_TOKEN_KEY" | "$set_installation_value" installation_token_key
fi
