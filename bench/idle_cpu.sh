#!/usr/bin/env bash
# The processor share of the real korvane program while it sits idle in the notification area with
# a program folder of many sets, none of which falls due: started hidden (/silent) on the offscreen
# platform, then measured from /proc/PID/stat (user and system time) over a stretch of wall time.
#
#   bench/idle_cpu.sh BUILD_FOLDER SCRATCH_FOLDER [KORVANE ...]
#
# BUILD_FOLDER holds bench/bench_schedule (it prepares the program folders); each KORVANE is a
# korvane executable to measure (default: BUILD_FOLDER/app/korvane). The programs of one round run
# side by side, each with a program folder of its own, so they share the machine's load alike.
# Environment: SETS=1000, MEASURE=60 (seconds measured), WARM=10 (seconds after the start that
# are not counted), ROUNDS=3. Prints per program the share of one core in each round and their
# median, and the processor seconds of the start-up.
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
sets=${SETS:-1000}
measure=${MEASURE:-60}
warm=${WARM:-10}
rounds=${ROUNDS:-3}
tick=$(getconf CLK_TCK)
mkdir -p "$scratch"

# utime + stime of the process, in clock ticks (fields 14 and 15; the name in field 2 may hold
# blanks, so fields are counted after its closing parenthesis).
cpu_ticks() {
    sed 's/^.*) //' "/proc/$1/stat" | awk '{ print $12 + $13 }'
}

median() {
    sort -g | awk '{ v[NR] = $1 } END { print (NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2) }'
}

printf '%s, %s cores, load %s, %s sets, %s s measured after %s s\n' "$(date -u '+%F %H:%M UTC')" "$(nproc)" \
    "$(cut -d' ' -f1-3 /proc/loadavg)" "$sets" "$measure" "$warm"

pids=()
cleanup() {
    for pid in "${pids[@]}"; do
        kill "$pid" 2>/dev/null || true
    done
}
trap cleanup EXIT

for i in "${!programs[@]}"; do
    home=$scratch/p$i/home
    mkdir -p "$home/config"
    XDG_CONFIG_HOME=$home/config "$build/bench/bench_schedule" idle "$home" "$sets" >/dev/null
    : >"$scratch/p$i.shares"
    : >"$scratch/p$i.startup"
done

for ((round = 1; round <= rounds; round++)); do
    pids=()
    for i in "${!programs[@]}"; do
        home=$scratch/p$i/home
        rm -f "$home/status.log" "$home/korvane.lock"
        KORVANE_HOME=$home XDG_CONFIG_HOME=$home/config QT_QPA_PLATFORM=offscreen \
            "${programs[$i]}" /silent >"$scratch/p$i.out" 2>&1 &
        pids+=($!)
    done
    sleep "$warm"
    declare -A t0=() c0=()
    for i in "${!programs[@]}"; do
        if ! grep -q 'Started successfull' "$scratch/p$i/home/status.log" 2>/dev/null; then
            echo "${programs[$i]} had not started after $warm s (see $scratch/p$i.out)" >&2
            exit 1
        fi
        c0[$i]=$(cpu_ticks "${pids[$i]}")
        t0[$i]=$(date +%s.%N)
        echo "${c0[$i]}" | awk -v t="$tick" '{ printf "%.2f\n", $1 / t }' >>"$scratch/p$i.startup"
    done
    sleep "$measure"
    for i in "${!programs[@]}"; do
        c1=$(cpu_ticks "${pids[$i]}")
        t1=$(date +%s.%N)
        awk -v a="${c0[$i]}" -v b="$c1" -v s="${t0[$i]}" -v e="$t1" -v t="$tick" \
            'BEGIN { printf "%.3f\n", 100 * (b - a) / t / (e - s) }' >>"$scratch/p$i.shares"
        kill "${pids[$i]}"
        wait "${pids[$i]}" 2>/dev/null || true
    done
    pids=()
done

printf '%-50s %-24s %10s %14s\n' program 'share of a core (%)' median 'start-up cpu s'
for i in "${!programs[@]}"; do
    printf '%-50s %-24s %10s %14s\n' "${programs[$i]}" "$(paste -sd' ' "$scratch/p$i.shares")" \
        "$(median <"$scratch/p$i.shares")" "$(median <"$scratch/p$i.startup")"
done
