#!/usr/bin/env bash
# Runs the README's Slurm job array on a one-node cluster of its own (munged, slurmctld and slurmd
# started here, on their own sockets, ports and files): one sequence into a view that 80 bits
# resolve, one into a deep view. Every frame must be the same bytes as the frame of one whole
# vorelle-render run. A task run again with `sbatch --array=N` must render only the frame that
# is missing. Exits 77 (skipped) when the daemons cannot be started here.
#   slurm-array.sh VORELLE_RENDER
set -euo pipefail
renderer=$(realpath "$1")
skip() {
    echo "skipped: $1"
    exit 77
}
fail() {
    echo "FAIL: $1"
    for log in "$work"/log/*.log; do
        [[ -s $log ]] && { echo "--- $log"; tail -n 20 "$log"; }
    done
    exit 1
}

[[ $(id -u) -eq 0 ]] || skip "the daemons run as root here and this is not root"
for program in munged slurmctld slurmd sbatch squeue scontrol scancel ss; do
    command -v "$program" >/dev/null || skip "$program is not installed"
done

work=$(mktemp -d)
# The daemons by the pids in their pid files; jobs still running are cancelled first so that no
# slurmstepd outlives its slurmd.
stop() {
    if [[ -s $work/run/slurmctld.pid ]] && [[ -n ${SLURM_CONF:-} ]]; then
        scancel --quiet --full --signal=KILL --me 2>/dev/null || true
        for _ in $(seq 50); do
            [[ -z $(squeue --noheader --all 2>/dev/null) ]] && break
            sleep 0.2
        done
    fi
    for daemon in slurmd slurmctld munged; do
        local pid_file=$work/run/$daemon.pid
        [[ -s $pid_file ]] || continue
        local pid
        pid=$(<"$pid_file")
        kill "$pid" 2>/dev/null || continue
        for _ in $(seq 50); do
            kill -0 "$pid" 2>/dev/null || break
            sleep 0.1
        done
        kill -KILL "$pid" 2>/dev/null || true
    done
    rm -rf "$work"
}
trap stop EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
mkdir -m 700 "$work/run" "$work/log" "$work/state" "$work/spool"

# munge: its own key, socket, pid, log and seed.
head -c 1024 /dev/urandom >"$work/run/munge.key"
chmod 400 "$work/run/munge.key"
munge_socket=$work/run/munge.socket
munged --force --key-file="$work/run/munge.key" --socket="$munge_socket" \
    --pid-file="$work/run/munged.pid" --log-file="$work/log/munged.log" \
    --seed-file="$work/run/munged.seed" 2>"$work/log/munged.start.log" ||
    skip "munged does not start: $(head -n 1 "$work/log/munged.start.log")"

# Two ports that nothing listens on, away from Slurm's usual 6817/6818.
free_port() {
    local port
    for _ in $(seq 100); do
        port=$((20000 + RANDOM % 20000))
        if [[ $port -ne ${1:-0} ]] && ! ss -Hltn "sport = :$port" | grep -q .; then
            echo "$port"
            return
        fi
    done
    skip "no free port"
}
ctld_port=$(free_port)
slurmd_port=$(free_port "$ctld_port")
host=$(hostname -s)

export SLURM_CONF=$work/slurm.conf
cat >"$SLURM_CONF" <<EOF
ClusterName=vorelle-test
SlurmctldHost=$host(127.0.0.1)
SlurmctldPort=$ctld_port
SlurmdPort=$slurmd_port
SlurmUser=root
SlurmdUser=root
AuthType=auth/munge
AuthInfo=socket=$munge_socket
CredType=cred/munge
StateSaveLocation=$work/state
SlurmdSpoolDir=$work/spool
SlurmctldPidFile=$work/run/slurmctld.pid
SlurmdPidFile=$work/run/slurmd.pid
SlurmctldLogFile=$work/log/slurmctld.log
SlurmdLogFile=$work/log/slurmd.log
ProctrackType=proctrack/linuxproc
TaskPlugin=task/none
JobAcctGatherType=jobacct_gather/none
AccountingStorageType=accounting_storage/none
JobCompType=jobcomp/none
SwitchType=switch/none
MpiDefault=none
SelectType=select/cons_tres
SelectTypeParameters=CR_CPU
SchedulerType=sched/backfill
ReturnToService=2
MinJobAge=600
NodeName=$host NodeAddr=127.0.0.1 CPUs=2 State=UNKNOWN
PartitionName=debug Nodes=ALL Default=YES MaxTime=INFINITE State=UP
EOF

slurmctld -f "$SLURM_CONF" 2>"$work/log/slurmctld.start.log" ||
    skip "slurmctld does not start: $(head -n 1 "$work/log/slurmctld.start.log")"
slurmd -f "$SLURM_CONF" 2>"$work/log/slurmd.start.log" ||
    skip "slurmd does not start: $(head -n 1 "$work/log/slurmd.start.log")"
# The node is ready once slurmctld has heard from slurmd.
for ((i = 0; ; i++)); do
    state=$(sinfo --noheader --nodes="$host" --format=%T 2>/dev/null || true)
    [[ $state == idle ]] && break
    ((i < 300)) || skip "the node did not come up (state '$state'): $(tail -n 1 "$work/log/slurmd.log" 2>/dev/null)"
    sleep 0.1
done

cd "$work"
"$renderer" --size 1 1 --quiet --save-view start.json x.bmp
"$renderer" --view -0.74365 0.13175 -0.74355 0.13185 --size 1 1 --quiet --save-view target.json x.bmp
"$renderer" --center 0 1 --width 2e-18 --size 1 1 --quiet --save-view deep.json x.bmp

# The README's array script, scaled down: 3 tasks of 4 frames each.
frames=12
per_task=4
write_array_script() { # NAME SEQUENCE-OPTIONS...
    local name=$1
    shift
    mkdir -p "$work/$name"
    cat >"$work/$name.sh" <<EOF
#!/bin/bash
#SBATCH --job-name=$name
#SBATCH --array=0-$((frames / per_task - 1))
#SBATCH --cpus-per-task=1
#SBATCH --requeue
#SBATCH --chdir=$work
#SBATCH --output=$work/log/$name-%a.out
first=\$((SLURM_ARRAY_TASK_ID * $per_task))
last=\$((first + $((per_task - 1))))
"$renderer" $* \\
    --workers "\$SLURM_CPUS_PER_TASK" --quiet --frames $frames --frame-range "\$first" "\$last" \\
    $name/frame-%05d.png
EOF
    # The same sequence in one plain run, for comparison.
    mkdir -p "$work/$name-whole"
    "$renderer" "$@" --quiet --frames "$frames" "$work/$name-whole/frame-%05d.png"
}
write_array_script shallow --view-file start.json --zoom-to target.json --size 24 16 --maxit 200
write_array_script deep --view-file start.json --zoom-to deep.json --size 32 32 --maxit 3000

# Submits NAME.sh (with further sbatch options) and waits until each of its tasks has completed.
run_array() { # NAME SBATCH-OPTIONS...
    local name=$1
    shift
    local job
    job=$(sbatch --parsable "$@" "$work/$name.sh") || fail "sbatch $name.sh was refused"
    job=${job%%;*}
    for ((i = 0; ; i++)); do
        [[ -z $(squeue --noheader --jobs="$job" 2>/dev/null) ]] && break
        ((i < 1200)) || fail "$name: the job array $job did not finish in 120 s"
        sleep 0.1
    done
    local states
    states=$(scontrol --oneliner show job "$job" | grep -o 'JobState=[A-Z_]*' | sort | uniq -c)
    if grep -v -q 'JobState=COMPLETED' <<<"$states"; then
        fail "$name: not every task completed: $(tr -s ' \n' ' ' <<<"$states")"
    fi
}
same_frames() { # NAME
    local n
    for ((n = 0; n < frames; n++)); do
        local frame
        frame=$(printf 'frame-%05d.png' "$n")
        cmp -s "$work/$1/$frame" "$work/$1-whole/$frame" ||
            fail "$1: $frame differs from the whole run's (or is missing)"
    done
    local count
    count=$(find "$work/$1" -mindepth 1 -not -name '.vorelle-*' | wc -l)
    [[ $count -eq $frames ]] || fail "$1: $count files, not $frames"
}

run_array shallow
run_array deep
same_frames shallow
same_frames deep

# Task 1 run again after its frame 5 was lost: it renders frame 5 and skips 4, 6 and 7.
rm "$work/deep/frame-00005.png"
before=$(stat -c '%i %y' "$work/deep/frame-0000"[467].png)
run_array deep --array=1
same_frames deep
[[ $(stat -c '%i %y' "$work/deep/frame-0000"[467].png) == "$before" ]] ||
    fail "the task run again rewrote frames it had finished"
echo "PASS: 2 job arrays of $((frames / per_task)) tasks and one task run again give the frames of whole runs"
