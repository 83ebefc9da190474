#!/usr/bin/env bash
# Distance and Slope in a real X window: a bands view opens, Distance chosen with the mouse renders
# it again and Save Image writes the renderer's distance picture of that view at the display's
# size; Slope then gives the renderer's slope picture, byte for byte, with the info line naming it.
#   shading.sh VORELLE_BINARY VORELLE_RENDER_BINARY
set -euo pipefail
binary="$1"
render="$2"
work=$(mktemp -d)
fail() { echo "FAILED: $*"; exit 1; }
source "$(dirname "$0")/start-viewer.sh"
source "$(dirname "$0")/colouring-menu.sh"

"$render" --view -1.9 -1.1 0.7 1.1 --maxit 200 --size 1 1 --quiet \
    --save-view "$work/view.vorelle-view" "$work/one.bmp"
focus
xdotool key ctrl+o
sleep 1.5
xdotool type "$work/view.vorelle-view"
xdotool key Return
sleep 3
save_image bands.bmp

colouring_item 4 # Distance: rendered again, with the distance vectors
sleep 2
save_image distance.bmp
width=$(od -An -tu4 -j18 -N4 "$work/distance.bmp" | tr -d ' ')
height=$(od -An -tu4 -j22 -N4 "$work/distance.bmp" | tr -d ' ')
for colouring in distance slope; do
    "$render" --view-file "$work/view.vorelle-view" --size "$width" "$height" \
        --colouring "$colouring" --quiet "$work/expected-$colouring.bmp"
done
cmp -s "$work/distance.bmp" "$work/bands.bmp" && fail "Distance left the bands picture"
cmp "$work/distance.bmp" "$work/expected-distance.bmp" ||
    fail "Distance is not the view's distance render"
printf ' colouring: distance\r\n' | cat "$work/expected-distance.bmp.info.txt" - |
    cmp - "$work/distance.bmp.info.txt" || fail "the info file does not name the distance colouring"

colouring_item 5 # Slope
save_image slope.bmp
cmp "$work/slope.bmp" "$work/expected-slope.bmp" || fail "Slope is not the view's slope render"
printf ' colouring: slope\r\n' | cat "$work/expected-slope.bmp.info.txt" - |
    cmp - "$work/slope.bmp.info.txt" || fail "the info file does not name the slope colouring"
echo "1 passed, 0 failed"
