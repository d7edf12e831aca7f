#!/usr/bin/env bash
# A real scheduled run against the same work in bench_run, as whole processes: bench_run's set (one
# encrypted archive of the corpus, delivered to a folder) is made due at the next minute and the
# korvane program, started hidden (/silent) on the offscreen platform, runs it from its scheduler.
# Ours is the time from the due minute to the run's "Overall Status" line in status.log; the
# other side is `bench_run once` timed from its start to its end. Pairs run one after the other,
# each program's run beside a bench_run run of its own.
#
#   bench/scheduled_run.sh BUILD_FOLDER SCRATCH_FOLDER [KORVANE ...]
#
# BUILD_FOLDER holds bench/bench_run and bench/bench_schedule; each KORVANE is a korvane executable
# to measure (default: BUILD_FOLDER/app/korvane). Environment: PAIRS=5 (after one warm-up),
# FILES=2000, MIB=200 (the corpus, made once in SCRATCH_FOLDER), SETS=0 (idle sets beside the one
# that runs), LEAD=8 (the least seconds between the program's start and the due minute).
# Prints per program the medians of both sides and of the pair-by-pair ratio scheduled / bench_run.
set -euo pipefail
export LC_ALL=C

if [ $# -lt 2 ]; then
    echo "usage: $0 BUILD_FOLDER SCRATCH_FOLDER [KORVANE ...]" >&2
    exit 2
fi
build=$(realpath "$1")
scratch=$(realpath -m "$2")
shift 2
programs=("$@")
[ ${#programs[@]} -gt 0 ] || programs=("$build/app/korvane")
pairs=${PAIRS:-5}
files=${FILES:-2000}
mib=${MIB:-200}
sets=${SETS:-0}
run=$scratch/run-$files-$mib
mkdir -p "$scratch"
log=$scratch/log.txt
: >"$log"

[ -f "$run/pipeline.sh" ] || "$build/bench/bench_run" prepare "$run" "$files" "$mib" >>"$log"
export XDG_CONFIG_HOME=$run/home/config
mkdir -p "$XDG_CONFIG_HOME"

median() {
    sort -g | awk '{ v[NR] = $1 } END { print (NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2) }'
}

korvane=""
cleanup() {
    [ -z "$korvane" ] || kill "$korvane" 2>/dev/null || true
}
trap cleanup EXIT

# Seconds of one `bench_run once`, start to end.
bench_run_once() {
    local start end
    start=$(date +%s.%N)
    "$build/bench/bench_run" once "$run" >>"$log" 2>&1
    end=$(date +%s.%N)
    echo "$end - $start" | bc
}

# Seconds from the due minute to the scheduled run's "Overall Status" line, for one program.
scheduled_once() {
    local program=$1 home=$run/home due ended
    rm -f "$home/status.log" "$home/korvane.lock"
    due=$(KORVANE_HOME=$home "$build/bench/bench_schedule" due "$run" "$sets")
    KORVANE_HOME=$home QT_QPA_PLATFORM=offscreen "$program" /silent >>"$log" 2>&1 &
    korvane=$!
    # Looks at what the log gained every 5 ms from the due minute on; a line is written in one append.
    ended=$(python3 - "$home/status.log" "$due" "$korvane" <<'EOF'
import os, sys, time
path, due, pid = sys.argv[1], float(sys.argv[2]), int(sys.argv[3])
deadline = due + 600
seen = b""
while True:
    now = time.time()
    try:
        with open(path, "rb") as f:
            f.seek(len(seen))
            seen += f.read()
        if b"Overall Status: " in seen:
            print(now)
            break
    except FileNotFoundError:
        pass
    if now > deadline or not os.path.exists("/proc/%d" % pid):
        print("never")
        break
    time.sleep(0.005 if now > due else 0.2)
EOF
)
    kill "$korvane" 2>/dev/null || true
    wait "$korvane" 2>/dev/null || true
    korvane=""
    if [ "$ended" = never ]; then
        echo "$program: the scheduled run never ended (see $home/status.log)" >&2
        exit 1
    fi
    if ! grep -q 'Overall Status: Success' "$home/status.log"; then
        echo "$program: the scheduled run failed (see $home/status.log)" >&2
        exit 1
    fi
    echo "$ended - $due" | bc
}

printf '%s, %s cores, load %s; %s files, %s MiB, %s idle sets, %s pairs after one warm-up\n' \
    "$(date -u '+%F %H:%M UTC')" "$(nproc)" "$(cut -d' ' -f1-3 /proc/loadavg)" "$files" "$mib" "$sets" "$pairs"
for i in "${!programs[@]}"; do
    : >"$scratch/p$i.times"
done
for ((pair = 0; pair <= pairs; pair++)); do
    for i in "${!programs[@]}"; do
        ours=$(scheduled_once "${programs[$i]}")
        theirs=$(bench_run_once)
        # The first pair warms the caches up and is not counted.
        [ "$pair" -eq 0 ] || echo "$ours $theirs" >>"$scratch/p$i.times"
        printf '  pair %d %-50s scheduled %6.2f s  bench_run %6.2f s\n' "$pair" "${programs[$i]}" "$ours" "$theirs"
    done
done

printf '%-50s %12s %12s %8s\n' program 'scheduled s' 'bench_run s' ratio
for i in "${!programs[@]}"; do
    f=$scratch/p$i.times
    printf '%-50s %12s %12s %8s\n' "${programs[$i]}" "$(cut -d' ' -f1 "$f" | median)" \
        "$(cut -d' ' -f2 "$f" | median)" "$(awk '{ print $1 / $2 }' "$f" | median | xargs printf '%.3f')"
done
