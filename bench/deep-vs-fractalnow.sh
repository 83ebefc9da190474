#!/usr/bin/env bash
# Per-pixel speed of vorelle-render's deep engine against a per-pixel MPFR renderer
# (fractalnow, when installed; it is never needed to build or test Vorelle), both timed in
# this one run on the seahorse view of width 2e-25 at MaxIt 20000 with 2 threads.
#
#   bench/deep-vs-fractalnow.sh [build-dir] [fractalnow-side]
#
# fractalnow renders fractalnow-side^2 pixels (100 by default), vorelle-render 1000 x 1000.
set -euo pipefail

build=${1:-build}
side=${2:-100}
render="$build/cli/vorelle-render"
if ! command -v fractalnow >/dev/null; then
    echo "fractalnow is not installed (Debian package fractalnow); nothing to compare" >&2
    exit 1
fi
[ -x "$render" ] || { echo "no $render: build first" >&2; exit 1; }

re=-0.743643887037158704752191506114774
im=0.131825904205311970493132056385139
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# fractalnow's view file: the centre, the width and height, escape radius 2, MaxIt.
printf 'F075\nMANDELBROT\n%s %s 2e-25 2e-25\n2 20000\n' "$re" "$im" > "$work/view.fractal"
printf 'R075\n1\n0x000000\nITERATIONCOUNT\nDISCRETE\nIDENTITY\n0.01 0\n0 0x000000 1 0xFFFFFF\n' \
    > "$work/view.rendering"

seconds() { # command...: wall seconds
    local start end
    start=$(date +%s.%N)
    "$@" >/dev/null 2>&1
    end=$(date +%s.%N)
    echo "$end - $start" | bc -l
}

peer=$(seconds fractalnow -q -l mp -L 160 -i 1 -j 2 -f "$work/view.fractal" \
    -r "$work/view.rendering" -x "$side" -y "$side" -o "$work/peer.ppm")
ours=$(seconds "$render" --workers 2 --center "$re" "$im" --width 2e-25 --size 1000 1000 \
    --maxit 20000 "$work/ours.bmp")

peerPixel=$(echo "$peer / ($side * $side)" | bc -l)
oursPixel=$(echo "$ours / 1000000" | bc -l)
printf 'fractalnow, %d x %d: %.2f s, %.1f us a pixel\n' "$side" "$side" "$peer" \
    "$(echo "$peerPixel * 1000000" | bc -l)"
printf 'vorelle-render, 1000 x 1000: %.2f s, %.2f us a pixel (reference orbit included)\n' \
    "$ours" "$(echo "$oursPixel * 1000000" | bc -l)"
printf 'vorelle-render is %.0f times faster a pixel\n' "$(echo "$peerPixel / $oursPixel" | bc -l)"
