#!/usr/bin/env bash
# The viewer at QT_SCALE_FACTOR=2 on a 1600 x 1000 screen, where the window is fitted to the
# screen and its side panel scrolls: the Mandelbrot picture the plotter renders (what Save Image
# writes) lies inside the window, so none of it is cut off.
#   scale2-picture.sh VORELLE_BINARY
set -euo pipefail
binary="$1"
work=$(mktemp -d)
fail() { echo "FAILED: $*"; exit 1; }
screen=1600x1000 keep_place=1
export QT_SCALE_FACTOR=2
source "$(dirname "$0")/start-viewer.sh"
sleep 0.5

eval "$(xdotool getwindowgeometry --shell "$window")"
# The side panel's scroll bar brings "Mandelbrot Set" into sight; a click on it renders the set.
for _ in $(seq 30); do
    xdotool mousemove --window "$window" 479 984 click 1
done
sleep 0.5
xdotool mousemove --window "$window" 120 889 click 1
sleep 2
# A click on the status bar gives the window the keyboard (there is no window manager).
xdotool mousemove --window "$window" $((WIDTH / 2)) $((HEIGHT - 12)) click 1
sleep 0.5
xdotool key ctrl+s
sleep 1.5
xdotool type "$work/set.bmp"
xdotool key Return
for _ in $(seq 80); do [[ -s "$work/set.bmp.info.txt" ]] && break; sleep 0.1; done
[[ -s "$work/set.bmp" ]] || fail "nothing saved"
grep -q "x: \[-3 ... 1\]" "$work/set.bmp.info.txt" || fail "not the Mandelbrot set's view"

# The picture's size in the window's own (scaled) pixels.
width=$(od -An -tu4 -j18 -N4 "$work/set.bmp" | tr -d ' ')
height=$(od -An -tu4 -j22 -N4 "$work/set.bmp" | tr -d ' ')
((width * 2 <= WIDTH && height * 2 <= HEIGHT)) ||
    fail "the display picture ($width x $height) is larger than the window ($((WIDTH / 2)) x $((HEIGHT / 2)))"
echo "1 passed, 0 failed"
