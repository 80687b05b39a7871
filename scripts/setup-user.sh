#!/usr/bin/env bash
# Prepares the settings store of the current user the way the suite's installer does:
# creates the settings key, points "Location" at the folder holding styles/, and
# supplies the log key when none is configured yet, and the token key when the deployment
# passes one (TQ_TOKEN_KEY). Values already set are kept.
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

# The 16-character key of encrypted log lines. A deployment passes its own in
# TQ_LOG_KEY; otherwise a random one is made once for this user.
if [ -n "${TQ_LOG_KEY:-}" ]; then
  if [ "${#TQ_LOG_KEY}" -ne 16 ]; then
    echo "setup-user: TQ_LOG_KEY must be exactly 16 characters" >&2
    exit 2
  fi
  "$regtool" set "$key" log_encryption_key "$TQ_LOG_KEY"
else
  set_if_unset log_encryption_key "$(openssl rand -base64 24 | tr -dc 'A-Za-z0-9' | head -c 16)"
fi

# The 24-character key of installation tokens, in the machine-wide settings key. It is
# the deployment's and must equal the key of the service that reads the tokens, so it is
# written only when the deployment passes it in TQ_TOKEN_KEY; none is ever made up here.
if [ -n "${TQ_TOKEN_KEY:-}" ]; then
  if ! printf '%s' "$TQ_TOKEN_KEY" | LC_ALL=C grep -qx '[ -~]\{24\}'; then
    echo "setup-user: TQ_TOKEN_KEY must be exactly 24 printable ASCII characters" >&2
    exit 2
  fi
  machine_key='HKEY_LOCAL_MACHINE\Software\Brindle\Zovodev'
  "$regtool" create-key "$machine_key"
  "$regtool" set "$machine_key" installation_token_key "$TQ_TOKEN_KEY"
fi
