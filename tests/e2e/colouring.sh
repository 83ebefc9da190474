#!/usr/bin/env bash
# The Colouring menu in a real X window: a view file that asks for the histogram opens in it, and
# Save Image writes the renderer's histogram picture of that view at the display's size; Bands
# chosen with the mouse gives the renderer's bands picture, Histogram chosen again the first
# picture, and Smooth the renderer's smooth picture, byte for byte.
#   colouring.sh VORELLE_BINARY VORELLE_RENDER_BINARY
set -euo pipefail
binary="$1"
render="$2"
work=$(mktemp -d)
fail() { echo "FAILED: $*"; exit 1; }
source "$(dirname "$0")/start-viewer.sh"
source "$(dirname "$0")/colouring-menu.sh"

"$render" --view -1.9 -1.1 0.7 1.1 --maxit 200 --colouring histogram --size 1 1 --quiet \
    --save-view "$work/view.vorelle-view" "$work/one.bmp"
focus
xdotool key ctrl+o
sleep 1.5
xdotool type "$work/view.vorelle-view"
xdotool key Return
sleep 3
save_image histogram.bmp

width=$(od -An -tu4 -j18 -N4 "$work/histogram.bmp" | tr -d ' ')
height=$(od -An -tu4 -j22 -N4 "$work/histogram.bmp" | tr -d ' ')
for colouring in histogram bands smooth; do
    "$render" --view-file "$work/view.vorelle-view" --size "$width" "$height" \
        --colouring "$colouring" --quiet "$work/expected-$colouring.bmp"
done
cmp "$work/histogram.bmp" "$work/expected-histogram.bmp" ||
    fail "the saved picture is not the view's histogram render"
printf ' colouring: histogram\r\n' | cat "$work/expected-histogram.bmp.info.txt" - |
    cmp - "$work/histogram.bmp.info.txt" || fail "the info file does not name the colouring"

colouring_item 1 # Bands
save_image bands.bmp
cmp "$work/bands.bmp" "$work/expected-bands.bmp" || fail "Bands is not the view's bands render"
cmp "$work/bands.bmp.info.txt" "$work/expected-bands.bmp.info.txt" || fail "the info files differ"

colouring_item 2 # Histogram
save_image again.bmp
cmp "$work/again.bmp" "$work/histogram.bmp" || fail "Histogram again is not the first picture"

colouring_item 3 # Smooth
save_image smooth.bmp
cmp "$work/smooth.bmp" "$work/expected-smooth.bmp" || fail "Smooth is not the view's smooth render"
printf ' colouring: smooth\r\n' | cat "$work/expected-smooth.bmp.info.txt" - |
    cmp - "$work/smooth.bmp.info.txt" || fail "the info file does not name the smooth colouring"
echo "1 passed, 0 failed"
