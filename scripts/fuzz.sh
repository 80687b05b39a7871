#!/usr/bin/env bash
# Fuzzes the parsers of outside input with libFuzzer (clang, AddressSanitizer + UBSan).
#   scripts/fuzz.sh [-t seconds] [-r runs] [target ...]
#     -t  time per target in seconds (default 30)
#     -r  stop each target after this many executions instead (the long run)
#     target  one or more of the names below; none means all of them
# Targets: comms_frame_fuzzer comms_payload_fuzzer settings_value_file_fuzzer
#          chatter_log_line_fuzzer utils_text_encoding_fuzzer
# Builds into build/fuzz. Each target starts from its committed seeds (tests/**/<target>_corpus,
# left as they are) and keeps what it finds in build/fuzz/corpus/<target>; crashing inputs land
# in build/fuzz/artifacts/<target>/. Several targets run side by side, one process each; the
# script fails when any of them finds a crash or a broken property.
set -euo pipefail
cd "$(dirname "$0")/.."

all_targets=(comms_frame_fuzzer comms_payload_fuzzer settings_value_file_fuzzer
             chatter_log_line_fuzzer utils_text_encoding_fuzzer)
seconds=30
runs=""
while getopts "t:r:" option; do
  case "$option" in
    t) seconds="$OPTARG" ;;
    r) runs="$OPTARG" ;;
    *) sed -n '2,6p' "$0" >&2; exit 2 ;;
  esac
done
shift $((OPTIND - 1))
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=("${all_targets[@]}")
for target in "${targets[@]}"; do
  case " ${all_targets[*]} " in
    *" $target "*) ;;
    *) echo "unknown fuzz target: $target" >&2; exit 2 ;;
  esac
done

dir="build/fuzz"
cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTQ_BENCHMARKS=OFF \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DTQ_FUZZ=ON >/dev/null
cmake --build "$dir" --target "${targets[@]}"

# The longest input worth trying: a frame may carry a 64 KiB part, an encrypted log
# line is at most 10924 characters; the other parsers see small inputs.
max_len_of() {
  case "$1" in
    comms_frame_fuzzer) echo 70000 ;;
    chatter_log_line_fuzzer) echo 12000 ;;
    *) echo 4096 ;;
  esac
}

# The settings store and the logging library read the registry: give them an empty one.
sandbox="$(mktemp -d -p "${FUZZ_TMPDIR:-/dev/shm}")"
trap 'rm -rf "$sandbox"' EXIT
export XDG_CONFIG_HOME="$sandbox/config" HOME="$sandbox/home" TMPDIR="$sandbox"
mkdir -p "$XDG_CONFIG_HOME" "$HOME"

if [ -n "$runs" ]; then limit=(-runs="$runs"); else limit=(-max_total_time="$seconds"); fi
pids=()
for target in "${targets[@]}"; do
  binary="$(find "$dir/tests" -type f -name "$target" -perm -u+x | head -n 1)"
  seeds="$(find tests -type d -name "${target}_corpus" | head -n 1)"
  if [ -z "$binary" ] || [ -z "$seeds" ]; then
    echo "$target: no binary or no seed folder tests/**/${target}_corpus" >&2
    exit 1
  fi
  mkdir -p "$dir/corpus/$target" "$dir/artifacts/$target"
  "$binary" "${limit[@]}" -max_len="$(max_len_of "$target")" -timeout=10 -print_final_stats=1 \
    -artifact_prefix="$dir/artifacts/$target/" "$dir/corpus/$target" "$seeds" \
    >"$dir/$target.log" 2>&1 &
  pids+=($!)
done

status=0
for i in "${!targets[@]}"; do
  target="${targets[$i]}"
  if wait "${pids[$i]}"; then
    result="ok"
  else
    result="FAILED"
    status=1
  fi
  stats="$(grep -E '^(Done|stat::number_of_executed_units)' "$dir/$target.log" | tail -n 2 | tr '\n' ' ' || true)"
  echo "$target: $result  $stats(log: $dir/$target.log)"
  [ "$result" = ok ] || tail -n 40 "$dir/$target.log" >&2
done
exit "$status"
