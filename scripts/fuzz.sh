#!/usr/bin/env bash
# Builds the libFuzzer targets in fuzz/ with CMake and clang (AddressSanitizer + UBSan) into
# build-fuzz/ and runs each on its seed corpus (fuzz/corpus/<target>/) for a bounded time. New inputs go to
# build-fuzz/corpus/<target>/; a crashing input is kept as build-fuzz/<target>-crash-*.
#   FUZZ_SECONDS   time per target (default 60)
set -euo pipefail
cd "$(dirname "$0")/.."

seconds="${FUZZ_SECONDS:-60}"
out=build-fuzz
command -v clang++ >/dev/null || bash scripts/setup.sh
mkdir -p "$out"

# The targets and the libraries they exercise, built by CMake with clang for the fuzzer.
cmake -S . -B "$out" -G Ninja -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=Debug \
    -DCMAKE_CXX_FLAGS_DEBUG="-g -O1" -DVORELLE_SANITIZE=fuzzer -DVORELLE_WERROR=ON \
    -DVORELLE_BUILD_TESTS=OFF -DVORELLE_BUILD_BENCH=OFF >/dev/null
cmake --build "$out" --target number_format_fuzz command_line_fuzz

export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
for target in number_format command_line; do
    mkdir -p "$out/corpus/$target"
    echo "fuzzing $target for $seconds s"
    if ! "$out/fuzz/${target}_fuzz" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
        -print_final_stats=1 -artifact_prefix="$out/$target-" \
        "$out/corpus/$target" "fuzz/corpus/$target" >"$out/$target.log" 2>&1; then
        tail -n 40 "$out/$target.log"
        echo "fuzz target $target failed; log in $out/$target.log" >&2
        exit 1
    fi
    grep -E "stat::number_of_executed_units|stat::peak_rss_mb" "$out/$target.log" |
        sed "s/^/  $target: /"
done
