#!/usr/bin/env bash
# The install step's writing of an installation value, read back by the program's own
# registry code (tq_regtool): the value from standard input lands in the machine-wide
# store under TQ_MACHINE_REGISTRY, readable by all, and a second write replaces it.
#   installation_value_test.sh <source dir> <tq_regtool>
set -euo pipefail
source_dir="$1"
regtool="$2"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
export TQ_MACHINE_REGISTRY="$work/machine"
key='HKEY_LOCAL_MACHINE\Software\Brindle\Zovodev'
fail() { echo "FAIL: $*" >&2; exit 1; }

printf '%s\n' 'First-Key-000001' | "$source_dir/scripts/set-installation-value.sh" log_encryption_key
[ "$("$regtool" get "$key" log_encryption_key)" = 'First-Key-000001' ] || fail "value not read back"
printf '%s\n' 'Second-Key-00002' | "$source_dir/scripts/set-installation-value.sh" log_encryption_key
[ "$("$regtool" get "$key" log_encryption_key)" = 'Second-Key-00002' ] || fail "value not replaced"
printf '%s\n' 'token value' | "$source_dir/scripts/set-installation-value.sh" installation_token_key
[ "$("$regtool" get "$key" installation_token_key)" = 'token value' ] || fail "second value not read"
[ "$("$regtool" get "$key" log_encryption_key)" = 'Second-Key-00002' ] || fail "first value lost"

file="$TQ_MACHINE_REGISTRY/HKEY_LOCAL_MACHINE/software/brindle/zovodev/log_encryption_key.val"
[ "$(stat -c %a "$file")" = 644 ] || fail "value file not readable by all"
[ "$(stat -c %a "$(dirname "$file")")" = 755 ] || fail "key folder not readable by all"
# The user's own store is untouched.
[ ! -e "${XDG_CONFIG_HOME:-/nonexistent}/brindle-registry/HKEY_LOCAL_MACHINE" ] || fail "wrote the user's store"
if "$source_dir/scripts/set-installation-value.sh" 'bad/name' </dev/null 2>/dev/null; then
  fail "a name with a slash was accepted"
fi
echo "installation value test passed"
