#!/usr/bin/env bash
# Fuzzes the hub link's frame parser with libFuzzer (clang, AddressSanitizer + UBSan).
#   scripts/fuzz-frames.sh [seconds]      default 30
# Builds into build/fuzz; new inputs go to build/fuzz/corpus, the committed seeds in
# tests/comms/fuzz_corpus stay as they are. Crashing inputs land in build/fuzz/artifacts.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${1:-30}"
dir="build/fuzz"

cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DTQ_COMMS_FUZZ=ON >/dev/null
cmake --build "$dir" --target comms_frame_fuzzer

mkdir -p "$dir/corpus" "$dir/artifacts"
"$dir/tests/comms/comms_frame_fuzzer" -max_total_time="$seconds" -max_len=70000 -timeout=10 \
  -artifact_prefix="$dir/artifacts/" "$dir/corpus" tests/comms/fuzz_corpus
