#!/usr/bin/env bash
# Drives the real viewer in a real X window (Xvfb) through the finder: a Mandelbrot view 2e-20
# wide in seahorse valley is opened, a right-click in the display picture chooses "Zoom to minibrot
# here", and the minibrot it finds must fill the middle of the picture; Back returns to the view
# before, picture and all.
#   finder-zoom.sh VORELLE_BINARY
set -euo pipefail
binary="$1"
work=$(mktemp -d)
source "$(dirname "$0")/start-viewer.sh"
fail() { echo "$1"; import -window root "$work/../finder-zoom-failure.png" 2>/dev/null || true; exit 1; }

# A click on the status bar gives the window the keyboard (there is no window manager), and
# takes the pointer off the menu bar, where a click right after a dialog closed may not open
# the menu (the path typed then reached the picture as keys).
focus() {
    eval "$(xdotool getwindowgeometry --shell "$window")"
    xdotool mousemove --window "$window" $((WIDTH / 2)) $((HEIGHT - 12)) click 1
    sleep 0.5
}
save_image() {
    # An info file left from an earlier save of the name would pass for this one.
    rm -f "$work/$1" "$work/$1.info.txt"
    focus
    menu_item 1
    xdotool type "$work/$1"
    xdotool key Return
    for _ in $(seq 100); do [[ -s "$work/$1.info.txt" ]] && return 0; sleep 0.1; done
    fail "no $1"
}
# The share of black (the set's own colour) among a 32-bit BMP's pixels, in percent, and
# whether its middle pixel is black.
black_share() { od -An -v -tu4 -w4 -j54 "$1" | awk '{ n++; if ($1 % 16777216 == 0) b++ } END { printf "%d", 100 * b / n }'; }
middle_is_black() {
    local width height
    width=$(od -An -tu4 -j18 -N4 "$1" | tr -d ' ')
    height=$(od -An -tu4 -j22 -N4 "$1" | tr -d ' ')
    local offset=$((54 + 4 * ((height / 2) * width + width / 2)))
    (($(od -An -tu4 -j$offset -N4 "$1" | tr -d ' ') % 16777216 == 0))
}

cat >"$work/seahorse.vorelle-view" <<'VIEW'
{
    "c": { "im": "0", "re": "0" },
    "colored": true,
    "format": "vorelle-view",
    "height": 600,
    "itersPerColor": 1500,
    "maxIt": 12000,
    "mode": "mandelbrot",
    "navigationView": { "xMax": "1", "xMin": "-3", "yMax": "2", "yMin": "-2" },
    "palette": [ "#ffff00", "#ff0000", "#00ff00", "#0000ff", "#800000",
                 "#ff00ff", "#008080", "#00ffff", "#000080" ],
    "version": 1,
    "view": { "xMin": "-0.743643887037158704772191506114774",
              "xMax": "-0.743643887037158704732191506114774",
              "yMin": "0.131825904205311970473132056385139",
              "yMax": "0.131825904205311970513132056385139" },
    "width": 600
}
VIEW
menu_item 3 # Open View...
xdotool type "$work/seahorse.vorelle-view"
xdotool key Return
# The picture is whole once two saves a while apart are the same.
save_image before.bmp
for _ in $(seq 10); do
    sleep 2
    save_image again.bmp
    cmp -s "$work/before.bmp" "$work/again.bmp" && break
    mv "$work/again.bmp" "$work/before.bmp"
done
grep -q "± 2E-20" "$work/before.bmp.info.txt" || fail "not the view opened: $(cat "$work/before.bmp.info.txt")"

# The display picture's middle, in window coordinates (the layout at the viewer's start size).
middle=(536 322)
xdotool mousemove --window "$window" "${middle[@]}" click 3
sleep 0.5
xdotool key Down Return # Zoom to minibrot here
# The search and the render take a few seconds; a busy machine gets a few more tries.
framed=""
for attempt in 1 2 3 4 5 6; do
    sleep 4
    save_image "minibrot$attempt.bmp"
    picture="$work/minibrot$attempt.bmp"
    # The period-8007 minibrot next to this point is about 1e-32 wide.
    grep -q "± [0-9.]*E-3[23]  y" "$picture.info.txt" || continue
    middle_is_black "$picture" || continue
    share=$(black_share "$picture")
    ((share >= 2 && share <= 60)) || continue
    framed="$share"
    break
done
[[ -n "$framed" ]] || fail "no minibrot framed: $(cat "$picture.info.txt"), black ${share:-?}%"
echo "framed: $(cat "$picture.info.txt"), black $framed%"

focus
xdotool key alt+Left
returned=""
for attempt in 1 2 3 4 5; do
    sleep 3
    save_image "back$attempt.bmp"
    cmp -s "$work/before.bmp.info.txt" "$work/back$attempt.bmp.info.txt" || continue
    cmp -s "$work/before.bmp" "$work/back$attempt.bmp" && { returned=1; break; }
done
[[ -n "$returned" ]] || fail "Back shows another picture: $(cat "$work/back$attempt.bmp.info.txt")"
echo "1 passed, 0 failed"
