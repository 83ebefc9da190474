#!/usr/bin/env bash
# Starts the real viewer in a real X window (Xvfb), clicks the navigation "Initial View" button
# with real mouse events, waits for the render and checks the screenshot: the main cardioid of
# the Mandelbrot set must appear black where it belongs, the far corner white.
#   e2e.sh VORELLE_BINARY [SCREENSHOT.png]
set -euo pipefail
binary="$1"
shot="${2:-$(mktemp --suffix=.png)}"
work=$(mktemp -d)
source "$(dirname "$0")/start-viewer.sh"

# The navigation "Initial View" button lies at the bottom right of the navigation panel.
xdotool mousemove --window "$window" 173 320 click 1
sleep 2
xdotool mousemove --window "$window" 600 400
sleep 0.5
import -window root "$shot"

# Colour of one screen pixel as "r,g,b".
pixel() { convert "$shot" -format "%[fx:int(255*r)],%[fx:int(255*g)],%[fx:int(255*b)]" -crop "1x1+$1+$2" info:; }

# The navigation picture is 229 x 273 over x -3 .. 1, y -2 .. 2; find its top edge from the
# white picture background and check c = -0.25 (inside the cardioid) and c = -2.9 + 1.9i.
top=""
for y in $(seq 15 80); do
    if [[ "$(pixel 10 "$y")" == "255,255,255" ]]; then top=$y; break; fi
done
[[ -n "$top" ]] || { echo "no rendered navigation picture found"; exit 1; }
left=2
inside_x=$((left + 157)); inside_y=$((top + 136))
for dx in -2 0 2; do
    for dy in -2 0 2; do
        got=$(pixel $((inside_x + dx)) $((inside_y + dy)))
        [[ "$got" == "0,0,0" ]] || { echo "cardioid pixel $((inside_x+dx)),$((inside_y+dy)) is $got"; exit 1; }
    done
done
got=$(pixel $((left + 10)) $((top + 10)))
[[ "$got" == "255,255,255" ]] || { echo "outside pixel is $got, expected white"; exit 1; }
echo "1 passed, 0 failed"
