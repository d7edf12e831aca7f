#!/usr/bin/env bash
# Times the daily case as whole processes, each of our runs interleaved with its tools' side, and
# prints a row of medians per comparison:
#   full plain-copy run of the tree      against  cp -r of the tree, then sync
#   incremental encrypted one-archive    against  find -newer | zip -@, openssl enc, cp
#   the same, with 1,500 new files       against  the same tools
#     deleted after the run made its list
#
#   bench/daily.sh BUILD_FOLDER SCRATCH_FOLDER
#
# BUILD_FOLDER holds bench/bench_daily; the tree is made once in SCRATCH_FOLDER and reused.
# Environment: PAIRS=5 (counted pairs per row, after one warm-up of each side), FILES=100000,
# MIB=200, QUIET=1 (our runs without their window), ROWS="copy incremental leftout", SETTLE=35 (seconds
# between a reset and the timed run: ext4 without a journal skips inodes freed in the last half
# minute, so a run just after the reset deleted 100,000 files pays a scan per file it makes that a
# user's daily run does not).
set -euo pipefail
export LC_ALL=C

if [ $# -ne 2 ]; then
    echo "usage: $0 BUILD_FOLDER SCRATCH_FOLDER" >&2
    exit 2
fi
daily=$(realpath "$1")/bench/bench_daily
dir=$(realpath -m "$2")
pairs=${PAIRS:-5}
quiet=()
[ "${QUIET:-0}" = 1 ] && quiet=(quiet)
mkdir -p "$dir"
log=$dir/log.txt
: >"$log"
[ -f "$dir/daily-tools.sh" ] || "$daily" prepare "$dir" "${FILES:-100000}" "${MIB:-200}" >>"$log" 2>&1

# One timed run: appends "wall-seconds peak-KiB" to the file $1; a failed run stops everything.
timed() {
    local out=$1
    shift
    "$daily" reset "$dir" >>"$log" 2>&1
    sync
    sleep "${SETTLE:-35}"
    if ! /usr/bin/time -f "%e %M" -o "$dir/time.txt" "$@" >>"$log" 2>&1; then
        echo "failed: $* (see $log)" >&2
        exit 1
    fi
    tail -n 1 "$dir/time.txt" >>"$out"
}

median() {
    sort -g | awk '{ v[NR] = $1 } END { print (NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2) }'
}

printf '%s, %s cores, %s pairs per row after one warm-up each, load %s\n' \
    "$(date -u '+%F %H:%M UTC')" "$(nproc)" "$pairs" "$(cut -d' ' -f1-3 /proc/loadavg)"
printf '%-28s %8s %8s %7s %9s %9s\n' row 'ours s' 'tools s' ratio 'ours MiB' 'tool MiB'

compare() { # LABEL OURS... -- TOOLS...
    local label=$1 a=$dir/ours.times b=$dir/tools.times i ours=() tools=()
    shift
    while [ "$1" != -- ]; do ours+=("$1"); shift; done
    shift
    tools=("$@")
    : >"$a"
    : >"$b"
    timed /dev/null "${ours[@]}"
    timed /dev/null "${tools[@]}"
    for ((i = 0; i < pairs; i++)); do
        timed "$a" "${ours[@]}"
        timed "$b" "${tools[@]}"
    done
    printf '%-28s %8s %8s %7.3f %9.0f %9.0f\n' "$label" \
        "$(cut -d' ' -f1 "$a" | median)" "$(cut -d' ' -f1 "$b" | median)" \
        "$(paste -d' ' "$a" "$b" | awk '{ print $1 / $3 }' | median)" \
        "$(cut -d' ' -f2 "$a" | median | awk '{ print $1 / 1024 }')" \
        "$(cut -d' ' -f2 "$b" | median | awk '{ print $1 / 1024 }')"
}

for row in ${ROWS:-copy incremental leftout}; do
    case $row in
    copy) compare "full plain-copy run" "$daily" copy "$dir" "${quiet[@]}" -- "$dir/copy-tools.sh" ;;
    incremental) compare "incremental, 20 changed" "$daily" incremental "$dir" "${quiet[@]}" -- "$dir/daily-tools.sh" ;;
    leftout) compare "incremental, 1,500 left out" "$daily" leftout "$dir" "${quiet[@]}" -- "$dir/daily-tools.sh" ;;
    *) echo "unknown row $row" >&2; exit 2 ;;
    esac
done
"$daily" reset "$dir" >>"$log" 2>&1
