# Sourced after start-viewer.sh by the scripts that choose colourings and save what is shown;
# they set `work` (their temporary folder) and `fail`.

# A click on the status bar gives the window the keyboard (there is no window manager).
focus() {
    eval "$(xdotool getwindowgeometry --shell "$window")"
    xdotool mousemove --window "$window" $((WIDTH / 2)) $((HEIGHT - 12)) click 1
    sleep 0.5
}
# Save Image as $work/NAME, waiting for its info file.
save_image() {
    focus
    xdotool key ctrl+s
    sleep 1.5
    xdotool type "$work/$1"
    xdotool key Return
    for _ in $(seq 80); do [[ -s "$work/$1.info.txt" ]] && return 0; sleep 0.1; done
    fail "nothing saved as $1"
}
# The Colouring menu's item number `n` (1 = Bands).
colouring_item() { menu_item "$1" 97; }
