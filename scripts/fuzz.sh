#!/usr/bin/env bash
# Fuzzes the parsers of outside input with libFuzzer (clang, AddressSanitizer + UBSan).
#   scripts/fuzz.sh [-t seconds] [-r runs] [-w workers] [target ...]
#     -t  time per target in seconds (default 30)
#     -r  stop each target after this many executions in all instead (the long run)
#     -w  processes per target (default 1); with -r they share the executions
#     target  one or more of the names below; none means all of them
# Targets: comms_frame_fuzzer comms_payload_fuzzer settings_value_file_fuzzer
#          chatter_log_line_fuzzer utils_text_encoding_fuzzer
# Builds into build/fuzz. Each target starts from its committed seeds (tests/**/<target>_corpus,
# left as they are) and keeps what it finds in build/fuzz/corpus/<target>; crashing inputs land
# in build/fuzz/artifacts/<target>/, each process's output in build/fuzz/<target>[.<n>].log.
# The targets run side by side; the script fails when any of them finds a crash or a broken
# property.
set -euo pipefail
cd "$(dirname "$0")/.."

all_targets=(comms_frame_fuzzer comms_payload_fuzzer settings_value_file_fuzzer
             chatter_log_line_fuzzer utils_text_encoding_fuzzer)
seconds=30
runs=""
workers=1
while getopts "t:r:w:" option; do
  case "$option" in
    t) seconds="$OPTARG" ;;
    r) runs="$OPTARG" ;;
    w) workers="$OPTARG" ;;
    *) sed -n '2,7p' "$0" >&2; exit 2 ;;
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
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  rm -rf "$sandbox"
}
trap cleanup EXIT
export XDG_CONFIG_HOME="$sandbox/config" HOME="$sandbox/home" TMPDIR="$sandbox"
# A smaller quarantine than AddressSanitizer's 256 MB: several targets run side by side on a
# shared machine.
export ASAN_OPTIONS="${ASAN_OPTIONS:-quarantine_size_mb=32}"
mkdir -p "$XDG_CONFIG_HOME" "$HOME"

if [ -n "$runs" ]; then
  limit=(-runs="$(( (runs + workers - 1) / workers ))")
else
  limit=(-max_total_time="$seconds")
fi
log_of() {  # target, worker
  if [ "$workers" -eq 1 ]; then echo "$dir/$1.log"; else echo "$dir/$1.$2.log"; fi
}
for target in "${targets[@]}"; do
  binary="$(find "$dir/tests" -type f -name "$target" -perm -u+x | head -n 1)"
  seeds="$(find tests -type d -name "${target}_corpus" | head -n 1)"
  if [ -z "$binary" ] || [ -z "$seeds" ]; then
    echo "$target: no binary or no seed folder tests/**/${target}_corpus" >&2
    exit 1
  fi
  mkdir -p "$dir/corpus/$target" "$dir/artifacts/$target"
  for worker in $(seq 1 "$workers"); do
    "$binary" "${limit[@]}" -max_len="$(max_len_of "$target")" -timeout=30 -rss_limit_mb=1024 -print_final_stats=1 \
      -artifact_prefix="$dir/artifacts/$target/" "$dir/corpus/$target" "$seeds" \
      >"$(log_of "$target" "$worker")" 2>&1 &
    pids+=($!)
  done
done

status=0
for i in "${!targets[@]}"; do
  target="${targets[$i]}"
  result="ok"
  executions=0
  for worker in $(seq 1 "$workers"); do
    log="$(log_of "$target" "$worker")"
    if ! wait "${pids[$((i * workers + worker - 1))]}"; then
      result="FAILED"
      status=1
      tail -n 40 "$log" >&2
    fi
    done_runs="$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1)"
    executions=$((executions + ${done_runs:-0}))
  done
  echo "$target: $result  $executions executions in $workers process(es) (log: $(log_of "$target" 1))"
done
exit "$status"
