#!/usr/bin/env bash
# The viewer at QT_SCALE_FACTOR=2 on a 1600 x 1000 screen, as a scaled laptop desktop gives it:
# the whole window (menu and status bar included) lies on the screen, the keyboard shortcuts open
# a view file and save the picture, and the saved picture is the renderer's picture of that view
# at the display's size, byte for byte.
#   scale2.sh VORELLE_BINARY VORELLE_RENDER_BINARY
set -euo pipefail
binary="$1"
render="$2"
work=$(mktemp -d)
fail() { echo "FAILED: $*"; exit 1; }
screen=1600x1000 keep_place=1
export QT_SCALE_FACTOR=2
source "$(dirname "$0")/start-viewer.sh"
sleep 0.5

eval "$(xdotool getwindowgeometry --shell "$window")"
((X >= 0 && Y >= 0 && X + WIDTH <= 1600 && Y + HEIGHT <= 1000)) ||
    fail "the window ($WIDTH x $HEIGHT at $X,$Y) does not lie on the 1600 x 1000 screen"

# A view of the seahorse valley, opened with Ctrl+O and saved with Ctrl+S.
"$render" --view -0.76 0.08 -0.72 0.12 --maxit 300 --size 1 1 --quiet \
    --save-view "$work/view.vorelle-view" "$work/one.bmp"
# A click on the status bar gives the window the keyboard (there is no window manager).
xdotool mousemove --window "$window" $((WIDTH / 2)) $((HEIGHT - 12)) click 1
sleep 0.5
xdotool key ctrl+o
sleep 1.5
xdotool type "$work/view.vorelle-view"
xdotool key Return
sleep 3
# The dialog has gone, and with it the keyboard: the window takes it back by a click again.
eval "$(xdotool getwindowgeometry --shell "$window")"
xdotool mousemove --window "$window" $((WIDTH / 2)) $((HEIGHT - 12)) click 1
sleep 0.5
xdotool key ctrl+s
sleep 1.5
xdotool type "$work/saved.bmp"
xdotool key Return
for _ in $(seq 80); do [[ -s "$work/saved.bmp.info.txt" ]] && break; sleep 0.1; done
[[ -s "$work/saved.bmp" ]] || { import -window root "${SCALE2_SHOT:-/dev/null}" || true; fail "nothing saved"; }

width=$(od -An -tu4 -j18 -N4 "$work/saved.bmp" | tr -d ' ')
height=$(od -An -tu4 -j22 -N4 "$work/saved.bmp" | tr -d ' ')
"$render" --view-file "$work/view.vorelle-view" --size "$width" "$height" --quiet \
    "$work/expected.bmp"
cmp "$work/saved.bmp" "$work/expected.bmp" || fail "the saved picture is not the view's render"
cmp "$work/saved.bmp.info.txt" "$work/expected.bmp.info.txt" || fail "the info files differ"
echo "1 passed, 0 failed"
