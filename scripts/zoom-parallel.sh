#!/usr/bin/env bash
# Renders a zoom sequence on this machine with GNU parallel: the frames are split into ranges of
# BATCH frames, one vorelle-render per range, JOBS at a time. Frames that exist are skipped, so
# an interrupted run is completed by running the same command again.
#
# Usage: scripts/zoom-parallel.sh [-j JOBS] [-b BATCH] [-r RENDERER] FRAMES OUTPUT-PATTERN \
#            -- RENDER-OPTIONS...
#   RENDER-OPTIONS name the start view and the target: --view-file START --zoom-to TARGET ...
#   Example: scripts/zoom-parallel.sh -j 4 300 frames/frame-%05d.png -- \
#                --view-file start.json --zoom-to target.json --workers 1 --quiet
set -euo pipefail

jobs=$(nproc)
batch=10
renderer=vorelle-render
while getopts "j:b:r:" option; do
    case $option in
    j) jobs=$OPTARG ;;
    b) batch=$OPTARG ;;
    r) renderer=$OPTARG ;;
    *) exit 2 ;;
    esac
done
shift $((OPTIND - 1))
if [ $# -lt 3 ] || [ "$3" != "--" ]; then
    echo "usage: $0 [-j JOBS] [-b BATCH] [-r RENDERER] FRAMES OUTPUT-PATTERN -- RENDER-OPTIONS..." >&2
    exit 2
fi
frames=$1
pattern=$2
shift 3

for ((first = 0; first < frames; first += batch)); do
    last=$((first + batch - 1))
    if [ "$last" -ge "$frames" ]; then last=$((frames - 1)); fi
    echo "$first $last"
done | parallel --will-cite --halt now,fail=1 -j "$jobs" --colsep ' ' -q \
    "$renderer" "$@" --frames "$frames" --frame-range {1} {2} "$pattern"
