#!/usr/bin/env bash
# Builds the libFuzzer targets in fuzz/ with clang (AddressSanitizer + UBSan) into build-fuzz/ and
# runs each on its seed corpus (fuzz/corpus/<target>/) for a bounded time. New inputs go to
# build-fuzz/corpus/<target>/; a crashing input is kept as build-fuzz/<target>-crash-*.
#   FUZZ_SECONDS   time per target (default 60)
set -euo pipefail
cd "$(dirname "$0")/.."

seconds="${FUZZ_SECONDS:-60}"
out=build-fuzz
command -v clang++ >/dev/null || bash scripts/setup.sh
mkdir -p "$out"

flags=(-std=c++20 -g -O1 -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=all
       -ffp-contract=off -Wall -Wextra -Werror -Iplatform -Iengine -Iviews -Icli
       -DVORELLE_VERSION='"fuzz"')
clang++ "${flags[@]}" fuzz/NumberFormatFuzz.cpp platform/NumberFormat.cpp \
    -o "$out/number_format_fuzz"
# The parser reads view files (Qt) and deep numbers (MPFR): it is built with what it uses.
read -r -a qt_flags <<<"$(pkg-config --cflags --libs Qt6Core Qt6Gui mpfr)"
clang++ "${flags[@]}" -fPIC \
    fuzz/CommandLineFuzz.cpp cli/CommandLine.cpp cli/FramePattern.cpp engine/DeepView.cpp \
    engine/Gradient.cpp engine/Settings.cpp views/ViewFile.cpp views/PictureFile.cpp \
    views/ZoomPath.cpp platform/NumberFormat.cpp platform/ShownText.cpp platform/BmpFile.cpp \
    platform/OutputSet.cpp platform/Bitmap.cpp "${qt_flags[@]}" -lgmp -o "$out/command_line_fuzz"

export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
for target in number_format command_line; do
    mkdir -p "$out/corpus/$target"
    echo "fuzzing $target for $seconds s"
    if ! "$out/${target}_fuzz" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
        -print_final_stats=1 -artifact_prefix="$out/$target-" \
        "$out/corpus/$target" "fuzz/corpus/$target" >"$out/$target.log" 2>&1; then
        tail -n 40 "$out/$target.log"
        echo "fuzz target $target failed; log in $out/$target.log" >&2
        exit 1
    fi
    grep -E "stat::number_of_executed_units|stat::peak_rss_mb" "$out/$target.log" |
        sed "s/^/  $target: /"
done
