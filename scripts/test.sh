#!/usr/bin/env bash
# Installs the dependencies, builds and runs every test:
#   1. the whole suite in a normal build, then its GUI tests (CTest label "gui") once more in
#      random order with twice as many at once, so that a test that depends on timing or on
#      the order of tests fails here rather than on somebody else's machine,
#   2. the whole suite again under AddressSanitizer + UndefinedBehaviorSanitizer,
#   3. the concurrency tests (CTest label "concurrency") under ThreadSanitizer,
#   4. a short libFuzzer run of every parser of outside input, side by side,
# after a check that every tracked source is in the project's format (.clang-format); the
# normal build treats warnings as errors.
# GUI tests run on a private Xvfb server that this script starts.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh

jobs="$(nproc)"
# Scratch files and folders of the stages below, removed at the end however it ends.
scratch=()
trap 'rm -rf "${scratch[@]}"' EXIT
# run_ctest <build dir> <parallel tests> <ctest arguments...>
run_ctest() {
  local dir="$1" parallel="$2"; shift 2
  scripts/with-xvfb.sh -- ctest --test-dir "$dir" --output-on-failure --parallel "$parallel" --timeout 300 "$@"
}

echo "== source format (clang-format)"
scripts/check-format.sh

echo "== release build (warnings are errors)"
scripts/build.sh release
run_ctest build/release "$jobs"

echo "== GUI tests again (random order, twice the parallel tests)"
run_ctest build/release "$((2 * jobs))" -L gui --schedule-random

echo "== Debian package (contents, lintian, the installed tool end to end)"
deb="$(scripts/package.sh)"
dpkg-deb --contents "$deb"
lintian --fail-on error "$deb"
installed="$(mktemp -d)"
scratch+=("$installed")
dpkg-deb -x "$deb" "$installed"
TQ_INSTALLED_ROOT="$installed" run_ctest build/release "$jobs" -R '^HubProgram\.InstalledLayout'

echo "== ASan + UBSan build"
scripts/build.sh asan
# The permission cases run as an unprivileged user, who must be able to read the
# suppressions wherever the checkout lies.
suppressions="$(mktemp /tmp/tq-lsan-XXXXXX.supp)"
scratch+=("$suppressions")
cp tests/lsan.supp "$suppressions"
chmod 644 "$suppressions"
ASAN_OPTIONS="detect_leaks=1:abort_on_error=0:detect_stack_use_after_return=0" \
UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1" \
LSAN_OPTIONS="suppressions=$suppressions" \
  run_ctest build/asan "$jobs" -LE no_asan

echo "== TSan build (concurrency tests)"
scripts/build.sh tsan --target concurrency_tests
TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1" \
  run_ctest build/tsan "$jobs" -L concurrency

echo "== parser fuzzing (libFuzzer, every target 30 s, side by side)"
scripts/fuzz.sh -t 30

echo "all tests passed"
