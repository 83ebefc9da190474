# Sourced by the end-to-end scripts, with $binary (the viewer) and $work (a fresh folder) set:
# removes the viewer, the X server and $work on exit, starts Xvfb (of $screen, 1024x768 unless
# set) and the viewer in it, and leaves the main window in $window: at the screen's top left, or
# where the viewer placed it when $keep_place is set. menu_item N then chooses the Display menu's
# item N (at a scale of 1).
cleanup() {
    [[ -n "${app:-}" ]] && kill "$app" 2>/dev/null || true
    [[ -n "${xvfb:-}" ]] && kill "$xvfb" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

Xvfb -displayfd 3 -screen 0 "${screen:-1024x768}x24" -nolisten tcp 3>"$work/display" 2>/dev/null &
xvfb=$!
for _ in $(seq 50); do [[ -s "$work/display" ]] && break; sleep 0.1; done
export DISPLAY=":$(cat "$work/display")"
unset QT_QPA_PLATFORM

"$binary" >"$work/app.log" 2>&1 &
app=$!
window=""
for _ in $(seq 100); do
    window=$(xdotool search --name '^Vorelle 1.4$' 2>/dev/null | head -1 || true)
    [[ -n "$window" ]] && break
    sleep 0.1
done
[[ -n "$window" ]] || { echo "the main window did not appear"; cat "$work/app.log"; exit 1; }
[[ -n "${keep_place:-}" ]] || xdotool windowmove --sync "$window" 0 0
sleep 0.5

# The Display menu's item number `n` (1 = Save Image), chosen with the keyboard; another menu's
# when its title's x position in the window is given second.
menu_item() {
    xdotool mousemove --window "$window" "${2:-32}" 8 click 1
    sleep 0.5
    for _ in $(seq 2 "$1"); do xdotool key Down; done
    xdotool key Down Return
    sleep 1.5
}
