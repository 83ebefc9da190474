#!/usr/bin/env bash
# Builds Vorelle and runs its whole test suite.
#   scripts/test.sh                    optimised build in build/
#   scripts/test.sh --sanitize address AddressSanitizer + UndefinedBehaviorSanitizer, build-address/
#   scripts/test.sh --sanitize thread  ThreadSanitizer, build-thread/
set -euo pipefail
cd "$(dirname "$0")/.."

sanitize=""
if [[ "${1:-}" == "--sanitize" ]]; then
    sanitize="${2:?--sanitize needs address or thread}"
fi

bash scripts/setup.sh

dir=build
type=RelWithDebInfo
if [[ -n "$sanitize" ]]; then
    dir="build-$sanitize"
    type=Debug
fi

cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE="$type" -DVORELLE_SANITIZE="$sanitize" \
    -DVORELLE_WERROR=ON >/dev/null
cmake --build "$dir"

export QT_QPA_PLATFORM=offscreen
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:suppressions=$PWD/tests/tsan.supp"
export LSAN_OPTIONS="suppressions=$PWD/tests/lsan.supp"
# Races need threads: the thread sanitizer leaves out the long single-threaded proofs of
# interiors, which the other two suites run.
skip=()
if [[ "$sanitize" == "thread" ]]; then
    skip=(-E '^Views/(ProvenPictures|InteriorViewTest)\.')
fi
ctest --test-dir "$dir" --output-on-failure -j2 "${skip[@]}"
