#!/usr/bin/env bash
# Drives scripts/zoom-parallel.sh: a run stopped part way with Ctrl-C (SIGINT to its process
# group), then one killed outright (SIGKILL to every process), leave only whole frames and no
# running job, and the same command run again completes the sequence with the frames of one
# whole vorelle-render run. The renderer, its options and the pattern go through with {}, {1}
# and {2} as typed; a bad FRAMES, -j or -b is refused with a message and exit status 2.
#   zoom-parallel.sh VORELLE_RENDER ZOOM_PARALLEL_SCRIPT
set -euo pipefail
renderer=$(realpath "$1")
script=$(realpath "$2")
command -v parallel >/dev/null || {
    echo "skipped: GNU parallel is not installed"
    exit 77
}
work=$(mktemp -d)
runner_pid=
cleanup() {
    if [[ -n $runner_pid ]]; then
        # shellcheck disable=SC2046 # one pid a word
        kill -KILL $(session_processes "$runner_pid") 2>/dev/null || true
    fi
    rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
fail() {
    echo "FAIL: $1"
    exit 1
}
# The script's own temporary goes here too.
export TMPDIR=$work

# Every name the jobs see holds {}, {1} or {2}: were GNU parallel to replace them, the renderer
# would not be found, the start view would not be read or the frames would go elsewhere.
odd="$work/a {1} b {2} c {}"
mkdir -p "$odd/frames" "$work/whole"
ln -s "$renderer" "$odd/vorelle-render"
cd "$work"
# The Julia set of c = 1/4 converges to its fixed point too slowly for any orbit to repeat, so
# every pixel runs to the limit and each frame takes a moment: the kill lands part way.
"$renderer" --julia 0.25 0 --view -0.4 -0.25 0.4 0.25 --size 1 1 --quiet \
    --save-view "$odd/start.json" x.bmp
"$renderer" --julia 0.25 0 --view -0.05 0.1 0.1 0.2 --size 1 1 --quiet \
    --save-view "$odd/target.json" x.bmp
frames=12
options=(--view-file "$odd/start.json" --zoom-to "$odd/target.json" --size 24 16 --maxit 400000)
"$renderer" "${options[@]}" --quiet --frames "$frames" "$work/whole/frame-%02d.png"
[[ -s $work/whole/frame-00.png && -s $work/whole/frame-11.png ]] || fail "no whole run"

run() { "$script" -j 2 -b 3 -r "$odd/vorelle-render" "$frames" "$odd/frames/frame-%02d.png" -- \
    "${options[@]}" --workers 1 --quiet; }
frame_files() { find "$odd/frames" -mindepth 1 -not -name '.vorelle-*' -printf '%f\n' | sort; }
# Each frame file there is the whole run's frame of its number.
whole_frames_only() { # WHEN
    local name
    for name in $(frame_files); do
        cmp -s "$odd/frames/$name" "$work/whole/$name" || fail "$1: $name is not the whole run's"
    done
}

# The processes of session SID that still run (GNU parallel puts each job in a process group of
# its own, so the session is what holds them all).
session_processes() { ps -e -o pid=,sid=,stat= | awk -v sid="$1" '$2 == sid && $3 !~ /^Z/ { print $1 }'; }
# Runs the script in a session of its own and sends SIGNAL to TARGET (group: the script's process
# group, as Ctrl-C does; session: every process, as a preempted machine would see) once more than
# AFTER frames exist.
interrupt() { # SIGNAL TARGET AFTER
    setsid bash -c "$(declare -f run); $(declare -p script odd frames options); run" \
        >"$work/interrupted.out" 2>&1 &
    runner_pid=$!
    for ((i = 0; ; i++)); do
        (($(frame_files | wc -l) > $3)) && break
        kill -0 "$runner_pid" 2>/dev/null ||
            fail "the run ended before a new frame: $(cat "$work/interrupted.out")"
        ((i < 2400)) || fail "no new frame in 120 s"
        sleep 0.05
    done
    # (bash's "Killed" notice of the background run goes to the null device)
    runner_status=0
    {
        if [[ $2 == group ]]; then
            kill "-$1" -- "-$runner_pid"
        else
            for ((i = 0; i < 50; i++)); do
                pids=$(session_processes "$runner_pid")
                [[ -z $pids ]] && break
                # shellcheck disable=SC2086 # one pid a word
                kill "-$1" $pids || true
            done
        fi
        wait "$runner_pid" || runner_status=$?
    } 2>/dev/null
    for ((i = 0; i < 200; i++)); do
        [[ -z $(session_processes "$runner_pid") ]] && break
        sleep 0.05
    done
    [[ -z $(session_processes "$runner_pid") ]] ||
        fail "$1 to the $2: processes are left: $(ps -o pid=,args= -s "$runner_pid")"
    runner_pid=
    whole_frames_only "after $1 to the $2"
}

interrupt INT group 0
[[ $runner_status -ne 0 ]] || fail "the run stopped with Ctrl-C said it succeeded"
[[ -z $(find "$odd/frames" -name '.vorelle-*') ]] || fail "Ctrl-C left a frame's temporary"
[[ -z $(find "$work" -mindepth 1 -maxdepth 1 -name 'tmp.*') ]] ||
    fail "Ctrl-C left the script's temporary file"
after_int=$(frame_files | wc -l)
interrupt KILL session "$after_int"
after_kill=$(frame_files | wc -l)
((after_kill < frames)) || fail "every frame was done before the kill: nothing is left to finish"
# Killed outright, the renderer leaves its hidden temporaries and the script its own.
rm -f "$work"/tmp.*

run >"$work/rerun.out" 2>&1 || fail "the run again failed: $(cat "$work/rerun.out")"
[[ $(frame_files | wc -l) -eq $frames ]] || fail "the run again left $(frame_files | wc -l) frames, not $frames"
whole_frames_only "after the run again"
[[ -z $(find "$work" -mindepth 1 -maxdepth 1 -name 'tmp.*') ]] || fail "the script left its temporary file"
echo "Ctrl-C with $after_int and a kill with $after_kill of $frames frames done, then completed"

# Bad numbers: exit 2 with a one-line message naming the value, no frame written, no renderer run.
# Each case is the value at fault, then the arguments.
mkdir "$work/bad"
pattern=$work/bad/f-%d.png
for case in "0 0 $pattern" "abc abc $pattern" "1 1 $pattern" "abc -b abc 4 $pattern" \
    "0 -b 0 4 $pattern" "abc -j abc 4 $pattern" "0 -j 0 4 $pattern" "-3 -j -3 4 $pattern" \
    "99999999999999999999 -b 99999999999999999999 4 $pattern"; do
    read -ra words <<<"$case"
    status=0
    "$script" -r "$work/no-renderer" "${words[@]:1}" -- "${options[@]}" >"$work/bad.out" 2>&1 ||
        status=$?
    said=$(cat "$work/bad.out")
    [[ $status -eq 2 ]] || fail "'${words[*]:1}' exited with $status, not 2: $said"
    [[ $(wc -l <"$work/bad.out") -eq 1 ]] || fail "'${words[*]:1}' did not say one line: $said"
    grep -q -F -- "'${words[0]}'" "$work/bad.out" ||
        fail "'${words[*]:1}': the message does not name '${words[0]}': $said"
    if grep -q -i -E "unbound|parallel:|no-renderer" "$work/bad.out"; then
        fail "'${words[*]:1}' got past the check of its numbers: $said"
    fi
    [[ -z $(ls -A "$work/bad") ]] || fail "'${words[*]:1}' wrote a file"
done
echo "PASS"
