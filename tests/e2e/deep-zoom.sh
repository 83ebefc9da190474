#!/usr/bin/env bash
# Drives the real viewer in a real X window (Xvfb) past 80 bits: repeated drag zooms on the
# display picture of the Mandelbrot set down to a width below 1e-20, then Save Image. The info
# file must name the deep view (its centre and half width) and the picture must have rendered.
#   deep-zoom.sh VORELLE_BINARY
set -euo pipefail
binary="$1"
work=$(mktemp -d)
source "$(dirname "$0")/start-viewer.sh"
fail() { echo "$1"; import -window root "$work/../deep-zoom-failure.png" 2>/dev/null || true; exit 1; }

maxit_edit=(133 462)
mandelbrot_radio=(60 537)
xdotool mousemove --window "$window" "${maxit_edit[@]}" click 1 key ctrl+a type 200
xdotool mousemove --window "$window" "${mandelbrot_radio[@]}" click 1
sleep 2
# Each drag keeps 12 x 12 of about 600 pixels: a zoom by about 50. From a width of 4, 14 drags
# reach about 1e-23. The box sits a little off the middle, near the set's edge at first.
for step in $(seq 14); do
    xdotool mousemove --window "$window" 452 346 mousedown 1 mousemove --window "$window" 458 352 \
        mousemove --window "$window" 464 358 mouseup 1
    sleep 1.2
done
sleep 2
xdotool mousemove --window "$window" 32 8 click 1
sleep 0.5
xdotool key Down Return
sleep 1.5
xdotool type "$work/deep.bmp"
xdotool key Return
for _ in $(seq 80); do [[ -s "$work/deep.bmp.info.txt" ]] && break; sleep 0.1; done
[[ -s "$work/deep.bmp" ]] || fail "nothing saved"
info=$(cat "$work/deep.bmp.info.txt")
echo "$info"
[[ "$info" == *" x: "*" ± "*"E-2"*"  y: "*" ± "*"E-2"* ]] || fail "the info file names no deep view"
# The half width's exponent: below 1e-20.
exponent=$(sed -n 's/.*± [0-9.]*E-\([0-9]*\)  y.*/\1/p' "$work/deep.bmp.info.txt")
((exponent > 20)) || fail "not past 1e-20 (E-$exponent)"
# The saved picture is a rendered one: not the blank of a bitmap nothing wrote.
size=$(stat -c %s "$work/deep.bmp")
((size > 54)) || fail "empty picture"
echo "1 passed, 0 failed"
