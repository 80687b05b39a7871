#!/usr/bin/env bash
# Configures and builds one variant of the tree.
#   scripts/build.sh            -> build/release
#   scripts/build.sh asan       -> build/asan   (AddressSanitizer + UndefinedBehaviorSanitizer)
#   scripts/build.sh tsan       -> build/tsan   (ThreadSanitizer)
# A warning in the project's own code is an error in the release build and only a warning
# in the sanitizer builds. scripts/test.sh and scripts/run.sh share the one release
# configuration, so either finds the tree built as the other left it. TQ_WERROR=ON or OFF in
# the environment overrides the variant's choice.
# Extra arguments after the variant are passed to the build (e.g. a --target list).
# TQ_JOBS limits the parallel compile jobs (default: one per processor).
set -euo pipefail
cd "$(dirname "$0")/.."

variant="${1:-release}"
shift || true
# The sanitizer builds run tests only, so they leave the benchmarks out. They keep the
# release optimisation: the crash reporter's tests check frames as optimised code has them.
extra=(-DCMAKE_BUILD_TYPE=RelWithDebInfo -DTQ_BENCHMARKS=ON)
sanitized=(-DCMAKE_BUILD_TYPE=RelWithDebInfo -DTQ_BENCHMARKS=OFF)
werror=OFF
case "$variant" in
  release) sanitize=""; werror=ON ;;
  asan)    sanitize="address"; extra=("${sanitized[@]}") ;;
  tsan)    sanitize="thread"; extra=("${sanitized[@]}") ;;
  *) echo "unknown variant: $variant" >&2; exit 2 ;;
esac

dir="build/$variant"
cmake -S . -B "$dir" -G Ninja "${extra[@]}" -DTQ_SANITIZE="$sanitize" -DTQ_WERROR="${TQ_WERROR:-$werror}" >/dev/null
cmake --build "$dir" --parallel "${TQ_JOBS:-$(nproc)}" "$@"
