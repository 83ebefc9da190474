#!/usr/bin/env bash
# Drives the real viewer in a real X window (Xvfb) with a seeded random run of user actions:
# drags, double-clicks, wheel notches, pans, keys, buttons, mode changes and iteration limits,
# quickly, so that commands land on running renders. After every batch the viewer must still be
# running and answering; at the end the display picture must still render. A failing seed replays
# exactly (the actions, not their timing).
#   random-drive.sh VORELLE_BINARY [SEED] [ACTIONS]
set -euo pipefail
[[ -n "${TRACE:-}" ]] && set -x
binary="$1"
seed="${2:-1}"
actions="${3:-300}"
work=$(mktemp -d)
source "$(dirname "$0")/start-viewer.sh"
RANDOM=$seed
log="$work/actions.log"
fail() {
    echo "seed $seed: $1"
    echo "last actions:"; tail -n 15 "$log"
    echo "viewer output:"; cat "$work/app.log"
    exit 1
}

# Window positions at the start size: the display picture, the navigation picture, the controls.
display_x=(245 830); display_y=(30 680)
navi_x=(5 225); navi_y=(22 290)
buttons=("60 310" "173 310" "60 569" "173 569")      # navigation and display Repaint/Initial View
radios=("60 513" "60 537")                           # Julia / Mandelbrot
maxit_edit=(133 462)
limits=(1 2 50 300 500 2000 100000)
keys=(Escape alt+Left alt+Right Left Right Up Down)

between() { echo $(($1 + RANDOM % ($2 - $1 + 1))); }
point_in() { local -n xs=$1 ys=$2; echo "$(between "${xs[0]}" "${xs[1]}") $(between "${ys[0]}" "${ys[1]}")"; }

act() {
    local kind=$((RANDOM % 9)) x y x2 y2
    case $kind in
    0) read -r x y <<<"$(point_in display_x display_y)"; read -r x2 y2 <<<"$(point_in display_x display_y)"
       echo "drag $x $y -> $x2 $y2" >>"$log"
       xdotool mousemove --window "$window" "$x" "$y" mousedown 1 mousemove --window "$window" "$x2" "$y2" mouseup 1 ;;
    1) read -r x y <<<"$(point_in navi_x navi_y)"
       echo "double-click navigation $x $y" >>"$log"
       xdotool mousemove --window "$window" "$x" "$y" click --repeat 2 --delay 60 1 ;;
    2) read -r x y <<<"$(point_in display_x display_y)"; local notch=$((4 + RANDOM % 2))
       echo "wheel $notch at $x $y" >>"$log"
       xdotool mousemove --window "$window" "$x" "$y" click "$notch" ;;
    3) read -r x y <<<"$(point_in navi_x navi_y)"; local notch=$((4 + RANDOM % 2))
       echo "navigation wheel $notch at $x $y" >>"$log"
       xdotool mousemove --window "$window" "$x" "$y" click "$notch" ;;
    4) read -r x y <<<"$(point_in display_x display_y)"
       echo "pan from $x $y" >>"$log"
       xdotool mousemove --window "$window" "$x" "$y" mousedown 2 \
           mousemove --window "$window" $((x + RANDOM % 60 - 30)) $((y + RANDOM % 60 - 30)) mouseup 2 ;;
    5) local key=${keys[RANDOM % ${#keys[@]}]}
       echo "key $key" >>"$log"
       xdotool key --window "$window" "$key" ;;
    6) local button=${buttons[RANDOM % ${#buttons[@]}]}
       echo "button $button" >>"$log"
       # shellcheck disable=SC2086
       xdotool mousemove --window "$window" $button click 1 ;;
    7) local radio=${radios[RANDOM % ${#radios[@]}]}
       echo "radio $radio" >>"$log"
       # shellcheck disable=SC2086
       xdotool mousemove --window "$window" $radio click 1 ;;
    8) local limit=${limits[RANDOM % ${#limits[@]}]}
       echo "max iterations $limit" >>"$log"
       xdotool mousemove --window "$window" "${maxit_edit[@]}" click 1 key ctrl+a type "$limit" ;;
    esac
}

alive() {
    kill -0 "$app" 2>/dev/null || fail "the viewer is gone"
    # A window that answers X requests and still has its title.
    timeout 10 xdotool getwindowname "$window" >/dev/null 2>&1 || fail "the viewer does not answer"
}

for ((i = 1; i <= actions; i++)); do
    act
    # A modal box (a refused command) is answered as a user would, with Return.
    if box=$(xdotool search --onlyvisible --name '^Error$|^Information$|^Vorelle$' 2>/dev/null | head -1) &&
        [[ -n "$box" ]]; then
        echo "answered a message box" >>"$log"
        xdotool key --window "$box" Return
    fi
    ((i % 25 == 0)) && alive
    sleep 0.0$((RANDOM % 10))
done
alive

# The viewer still renders: the display's Initial View in Mandelbrot mode at a small limit.
xdotool key --window "$window" Escape
xdotool mousemove --window "$window" "${maxit_edit[@]}" click 1 key ctrl+a type 50
# shellcheck disable=SC2086
xdotool mousemove --window "$window" ${radios[1]} click 1
sleep 0.3
xdotool mousemove --window "$window" 173 569 click 1
sleep 3
import -window root "$work/shot.png"
# The main cardioid's centre (-0.25, 0) at the display view -2 .. 2 is black.
read -r width height < <(identify -format "%w %h\n" "$work/shot.png")
dark=$(convert "$work/shot.png" -crop "600x600+240+40" +repage -fill white -fuzz 10% +opaque black \
    -format "%[fx:int(mean*1000)]" info:)
((dark < 990)) || fail "no Mandelbrot set in the display after the run (${width}x${height})"
echo "seed $seed: $actions actions, 1 passed, 0 failed"
