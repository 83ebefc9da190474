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

usage="usage: $0 [-j JOBS] [-b BATCH] [-r RENDERER] FRAMES OUTPUT-PATTERN -- RENDER-OPTIONS..."
refuse() {
    echo "$0: $1" >&2
    exit 2
}
# A whole number from MIN to 2147483647 (the renderer's largest count), without sign or spaces.
whole() {
    if ! [[ $2 =~ ^[0-9]{1,10}$ ]] || ((10#$2 < $3 || 10#$2 > 2147483647)); then
        refuse "$1 must be a whole number from $3 to 2147483647, not '$2'"
    fi
}

jobs=$(nproc)
batch=10
renderer=vorelle-render
while getopts ":j:b:r:" option; do
    case $option in
    j) jobs=$OPTARG ;;
    b) batch=$OPTARG ;;
    r) renderer=$OPTARG ;;
    :) refuse "-$OPTARG needs a value; $usage" ;;
    *) refuse "unknown option -$OPTARG; $usage" ;;
    esac
done
shift $((OPTIND - 1))
if [ $# -lt 3 ] || [ "$3" != "--" ]; then
    echo "$usage" >&2
    exit 2
fi
whole "-j JOBS" "$jobs" 1
whole "-b BATCH" "$batch" 1
whole FRAMES "$1" 2
frames=$((10#$1))
batch=$((10#$batch))
pattern=$2
shift 3

# The renderer, its options and the pattern reach each job through a file, NUL-separated, so that
# GNU parallel substitutes only the frame range: a {} or {1} in an option or a path stays as is.
command_file=$(mktemp)
trap 'rm -f "$command_file"' EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
printf '%s\0' "$renderer" "$@" --frames "$frames" "$pattern" >"$command_file"
export ZOOM_PARALLEL_COMMAND=$command_file
# shellcheck disable=SC2016 # expanded by the job's shell
job='mapfile -d "" -t command <"$ZOOM_PARALLEL_COMMAND"
pattern=${command[-1]}
unset "command[-1]"
exec "${command[@]}" --frame-range "$1" "$2" "$pattern"'

for ((first = 0; first < frames; first += batch)); do
    last=$((first + batch - 1))
    if [ "$last" -ge "$frames" ]; then last=$((frames - 1)); fi
    echo "$first $last"
done | parallel --will-cite --halt now,fail=1 -j "$((10#$jobs))" --colsep ' ' -q \
    bash -c "$job" zoom-job '{1}' '{2}'
