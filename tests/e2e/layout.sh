#!/usr/bin/env bash
# Runs the layout tests of the widget suite in a real X server (Xvfb, the system's default fonts),
# at scale 1 and 2, and keeps the screenshots of the main window and the options dialog.
#   layout.sh UI_TESTS_BINARY SCREENSHOT_FOLDER
set -euo pipefail
tests="$1"
shots="$2"
mkdir -p "$shots"
work=$(mktemp -d)
cleanup() {
    [[ -n "${xvfb:-}" ]] && kill "$xvfb" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

Xvfb -displayfd 3 -screen 0 1920x1600x24 -nolisten tcp 3>"$work/display" 2>/dev/null &
xvfb=$!
for _ in $(seq 50); do [[ -s "$work/display" ]] && break; sleep 0.1; done
export DISPLAY=":$(cat "$work/display")"
export QT_QPA_PLATFORM=xcb VORELLE_SCREENSHOTS="$shots"

for scale in 1 2; do
    echo "scale $scale"
    QT_SCALE_FACTOR=$scale "$tests" --gtest_filter='LayoutTest.*'
done
