#!/usr/bin/env bash
# Drives the real viewer in a real X window (Xvfb) through the view file commands: renders and
# zooms the display picture, saves its view and its picture through the real dialogs, goes
# elsewhere, opens the view file and saves the picture again: the two pictures and info files
# must be the same bytes.
#   view-file.sh VORELLE_BINARY
set -euo pipefail
binary="$1"
work=$(mktemp -d)
source "$(dirname "$0")/start-viewer.sh"
shot="$work/shot.png"
fail() { echo "$1"; import -window root "$work/../view-file-failure.png" 2>/dev/null || true; exit 1; }

maxit_edit=(133 462)
julia_radio=(60 513)
mandelbrot_radio=(60 537)
set_maxit() { xdotool mousemove --window "$window" "${maxit_edit[@]}" click 1 key ctrl+a type "$1"; }
# Types a file name into the file dialog that is open and accepts it.
answer_dialog() { xdotool type "$1"; xdotool key Return; }
wait_for() { for _ in $(seq 80); do [[ -s "$1" ]] && return 0; sleep 0.1; done; fail "no $1"; }

# The Mandelbrot set, then a wheel zoom and a drag zoom in the display picture.
set_maxit 150
xdotool mousemove --window "$window" "${mandelbrot_radio[@]}" click 1
sleep 2
xdotool mousemove --window "$window" 500 300 click 4
sleep 1.5
xdotool mousemove --window "$window" 420 250 mousedown 1 mousemove --window "$window" 470 290 \
    mousemove --window "$window" 533 341 mouseup 1
sleep 2

menu_item 2 # Save View...
answer_dialog "$work/place.vorelle-view"
wait_for "$work/place.vorelle-view"
menu_item 1 # Save Image
answer_dialog "$work/before.bmp"
wait_for "$work/before.bmp.info.txt"

# Elsewhere: the Julia set of 0 over the initial view at another limit.
set_maxit 40
xdotool mousemove --window "$window" "${julia_radio[@]}" click 1
sleep 2

menu_item 3 # Open View...
answer_dialog "$work/place.vorelle-view"
sleep 3
menu_item 1
answer_dialog "$work/after.bmp"
wait_for "$work/after.bmp.info.txt"

cmp "$work/before.bmp" "$work/after.bmp" || fail "the reopened view's picture differs"
cmp "$work/before.bmp.info.txt" "$work/after.bmp.info.txt" || fail "the info files differ"
grep -q '"mode": "mandelbrot"' "$work/place.vorelle-view" || fail "unexpected view file"
grep -q '"maxIt": 150' "$work/place.vorelle-view" || fail "the view file lost the limit"
echo "1 passed, 0 failed"
