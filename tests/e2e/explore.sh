#!/usr/bin/env bash
# Drives the real viewer in a real X window (Xvfb) as a user explores: a long render stopped with
# Esc (the same picture then renders again at once), then in the display picture a wheel zoom, a
# pan with the middle button and Back, then Save Image through the real save dialog. The saved
# BMP and info file must equal, byte for byte, what vorelle-render writes for the view that Back
# returned to.
#   explore.sh VORELLE_BINARY VORELLE_RENDER_BINARY [SCREENSHOT.png]
set -euo pipefail
binary="$1"
render="$2"
work=$(mktemp -d)
shot="${3:-$work/shot.png}"
source "$(dirname "$0")/start-viewer.sh"
fail() { echo "$1"; cp "$shot" "$work/../explore-failure.png" 2>/dev/null || true; exit 1; }

# Positions in the window at its start size (the display panel's controls, bottom left).
maxit_edit=(133 462)
julia_radio=(60 513)
mandelbrot_radio=(60 537)
set_maxit() {
    xdotool mousemove --window "$window" "${maxit_edit[@]}" click 1 key ctrl+a type "$1"
}
pixel() { convert "$shot" -format "%[fx:int(255*r)],%[fx:int(255*g)],%[fx:int(255*b)]" -crop "1x1+$1+$2" info:; }
screenshot() { sleep "$1"; import -window root "$shot"; }

# 1. A render that would run for hours (the largest limit), stopped with Esc.
set_maxit 2147483647
xdotool mousemove --window "$window" "${mandelbrot_radio[@]}" click 1
screenshot 1.5
xdotool key --window "$window" Escape
# The display picture's top left corner: its top rows are outside the set, in the palette's
# first colour (yellow), where the window around it is grey.
yellow() { local r g b; IFS=, read -r r g b <<<"$(pixel "$1" "$2")"; ((r > 200 && g > 200 && b < 80)); }
left=""; top=""
for x in $(seq 225 280); do yellow "$x" 60 && { left=$x; break; }; done
for y in $(seq 10 70); do yellow 500 "$y" && { top=$y; break; }; done
[[ -n "$left" && -n "$top" ]] || fail "no display picture found"
screenshot 1
bottom_left=$(pixel $((left + 3)) 680)
[[ "$bottom_left" == "0,0,0" ]] || fail "the stopped render went on: bottom row is $bottom_left"
# The same picture renders again at once: a running render would refuse it.
set_maxit 300
xdotool mousemove --window "$window" "${mandelbrot_radio[@]}" click 1
screenshot 3
bottom_left=$(pixel $((left + 3)) 680)
[[ "$bottom_left" != "0,0,0" ]] || fail "the render after Esc did not run"

# 2. The Julia set of c = 0 over -2 .. 2, then one wheel notch at the top left pixel: the view
# becomes x -2 .. 0, y 0 .. 2 exactly.
xdotool mousemove --window "$window" "${julia_radio[@]}" click 1
sleep 2
xdotool mousemove "$left" "$top" click 4
sleep 2
# 3. A pan with the middle button, then Back to the wheel view.
xdotool mousemove $((left + 200)) $((top + 200)) mousedown 2
for step in 1 2 3 4; do xdotool mousemove $((left + 200 + 10 * step)) $((top + 200 + 8 * step)); sleep 0.1; done
xdotool mouseup 2
screenshot 2
cp "$shot" "$work/panned.png"
xdotool key --window "$window" alt+Left
screenshot 2
# The pan moved the picture, and Back moved it back.
crop="400x400+$((left + 100))+$((top + 100))"
convert "$work/panned.png" -crop "$crop" +repage "$work/a.png"
convert "$shot" -crop "$crop" +repage "$work/b.png"
moved=$(compare -metric AE "$work/a.png" "$work/b.png" null: 2>&1 || true)
[[ "$moved" =~ ^[0-9]+$ ]] || fail "compare failed: $moved"
((moved > 1000)) || fail "the pan or Back changed nothing ($moved pixels)"

# 4. Save Image through the real dialog.
xdotool mousemove --window "$window" 32 8 click 1
sleep 0.5
xdotool key Down Return
sleep 1.5
xdotool type "$work/saved.bmp"
xdotool key Return
for _ in $(seq 50); do [[ -s "$work/saved.bmp.info.txt" ]] && break; sleep 0.1; done
[[ -s "$work/saved.bmp" ]] || { import -window root "$shot"; fail "nothing saved"; }

width=$(od -An -tu4 -j18 -N4 "$work/saved.bmp" | tr -d ' ')
height=$(od -An -tu4 -j22 -N4 "$work/saved.bmp" | tr -d ' ')
"$render" --julia 0 0 --view -2 0 0 2 --size "$width" "$height" --maxit 300 --quiet \
    "$work/expected.bmp"
cmp "$work/saved.bmp" "$work/expected.bmp" || fail "the saved picture is not the view's render"
cmp "$work/saved.bmp.info.txt" "$work/expected.bmp.info.txt" || {
    cat -A "$work/saved.bmp.info.txt" "$work/expected.bmp.info.txt"; fail "info files differ"; }
printf ' c = - 0 - 0 i\r\n x: [-2 ... 0]  y: [0 ... 2]\r\n' | cmp - "$work/saved.bmp.info.txt" ||
    fail "unexpected info file"
echo "1 passed, 0 failed"
