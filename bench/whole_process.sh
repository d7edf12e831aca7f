#!/usr/bin/env bash
# Times our packing, extraction and whole encrypted backup run as whole processes, side by side
# with the public tools that do the same, and prints one row of medians per comparison.
#
#   bench/whole_process.sh BUILD_FOLDER SCRATCH_FOLDER
#
# BUILD_FOLDER holds bench/bench_pack and bench/bench_run; the corpora are made once in
# SCRATCH_FOLDER and reused by later calls. Environment switches:
#   PAIRS=5      counted A B pairs per row, after one warm-up of each side
#   FILES=2000   files of the corpora
#   MIB=200      size of the corpora
#   PIN=0        the processor of the one-core rows
#   BIG=1        adds the whole run on a 1 GiB corpus (slow)
#   ROWS="pack extract run perfile"  the groups of rows to time (all of them by default); the
#                extraction rows need the archive a packing row makes, which is made once when
#                only they run
# The per-file rows need a corpus prepared by this version of bench_run (it writes perfile.sh).
#   INPROCESS=1  adds the rows the in-process programs (zip_bench, bench_run) print
#
# Per row: medians of wall seconds and peak memory of each side, the median of the pair-by-pair
# ratio ours/tools, the minor page faults of each side, and the sizes of the archives made.
# Needs /usr/bin/time, taskset, zip, unzip (and its zipinfo) and openssl; with strace, one packing
# run's heap calls are counted too. Quote medians and ratios: a shared machine makes single runs
# noisy.
set -euo pipefail
export LC_ALL=C

if [ $# -ne 2 ]; then
    echo "usage: $0 BUILD_FOLDER SCRATCH_FOLDER" >&2
    exit 2
fi
bin=$(realpath "$1")/bench
here=$(dirname "$(realpath "$0")")
scratch=$(realpath -m "$2")
pairs=${PAIRS:-5}
files=${FILES:-2000}
mib=${MIB:-200}
pin_cpu=${PIN:-0}
mkdir -p "$scratch"
log=$scratch/log.txt
: >"$log"

# One timed run of the command: appends "wall-seconds peak-KiB major-faults minor-faults" to the
# file $1. The command's own output goes to the log; a failed run stops everything.
timed() {
    local out=$1
    shift
    if ! /usr/bin/time -f "%e %M %F %R" -o "$scratch/time.txt" "$@" >>"$log" 2>&1; then
        echo "failed: $* (see $log)" >&2
        exit 1
    fi
    tail -n 1 "$scratch/time.txt" >>"$out"
}

median() {
    sort -g | awk '{ v[NR] = $1 } END { print (NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2) }'
}

column_median() { # FILE COLUMN
    cut -d' ' -f"$2" "$1" | median
}

size() {
    stat -c %s "$1"
}

printf '%s, %s cores, %s pairs per row after one warm-up each\n' "$(date -u '+%F %H:%M UTC')" "$(nproc)" "$pairs"
format='%-30s %8s %8s %6s %8s %8s %8s %8s %11s %11s %6s\n'
# shellcheck disable=SC2059
printf "$format" row 'ours s' 'tools s' ratio 'ours MiB' 'tool MiB' 'ours flt' 'tool flt' 'ours bytes' 'tool bytes' size

# compare LABEL OURS TOOLS [OURS_ARCHIVE TOOLS_ARCHIVE]: OURS and TOOLS are functions that make
# their side's output afresh and run it once through `timed` into the file they are given.
compare() {
    local a=$scratch/ours.times b=$scratch/tools.times i
    : >"$a"
    : >"$b"
    "$2" /dev/null
    "$3" /dev/null
    for ((i = 0; i < pairs; i++)); do
        "$2" "$a"
        "$3" "$b"
    done
    local ratio sizes=('-' '-' '-')
    ratio=$(paste -d' ' "$a" "$b" | awk '{ print $1 / $5 }' | median)
    if [ $# -eq 5 ]; then
        sizes=("$(size "$4")" "$(size "$5")" "$(awk -v a="$(size "$4")" -v b="$(size "$5")" 'BEGIN { printf "%.4f", a / b }')")
    fi
    # shellcheck disable=SC2059
    printf "$format" "$1" "$(column_median "$a" 1)" "$(column_median "$b" 1)" "$(printf '%.2f' "$ratio")" \
        "$(column_median "$a" 2 | awk '{ printf "%.0f", $1 / 1024 }')" \
        "$(column_median "$b" 2 | awk '{ printf "%.0f", $1 / 1024 }')" \
        "$(column_median "$a" 4)" "$(column_median "$b" 4)" "${sizes[@]}"
}

rows=" ${ROWS:-pack extract run perfile} "
wanted() {
    [[ "$rows" == *" $1 "* ]]
}

pack=$scratch/pack-$files-$mib
[ -f "$pack/list.txt" ] || "$bin/bench_pack" prepare "$pack" "$files" "$mib" >>"$log"
pin=()
pack_ours() {
    rm -f "$scratch/ours.zip"
    timed "$1" "${pin[@]}" "$bin/bench_pack" zip "$pack" "$scratch/ours.zip"
}
pack_tools() {
    rm -f "$scratch/zip.zip"
    timed "$1" "${pin[@]}" "$pack/zip.sh" "$scratch/zip.zip"
}
if wanted pack; then
    compare "pack $files files $mib MiB" pack_ours pack_tools "$scratch/ours.zip" "$scratch/zip.zip"
    pin=(taskset -c "$pin_cpu")
    compare "pack, one core (taskset -c $pin_cpu)" pack_ours pack_tools "$scratch/ours.zip" "$scratch/zip.zip"
    pin=()
fi

# Both sides extract the same archive, the one zip -6 made: against one unzip -q, and against
# eight of them at once, each on an eighth of the entries (bench/unzip8.sh).
extract_ours() {
    rm -rf "$scratch/x-ours"
    timed "$1" "$bin/bench_pack" unzip "$scratch/zip.zip" "$scratch/x-ours"
}
extract_tools() {
    rm -rf "$scratch/x-tools"
    timed "$1" "$pack/unzip.sh" "$scratch/zip.zip" "$scratch/x-tools"
}
extract_eight() {
    rm -rf "$scratch/x-tools"
    timed "$1" "$here/unzip8.sh" "$scratch/zip.zip" "$scratch/x-tools"
}
if wanted extract; then
    [ -f "$scratch/zip.zip" ] || pack_tools /dev/null
    compare "extract (unzip -q)" extract_ours extract_tools
    compare "extract (8 unzip processes)" extract_ours extract_eight
    rm -rf "$scratch/x-ours" "$scratch/x-tools"
fi

# The whole encrypted run against zip -q -6 + openssl enc -bf-cbc + cp.
run_rows() { # MiB
    run=$scratch/run-$files-$1
    [ -f "$run/pipeline.sh" ] || "$bin/bench_run" prepare "$run" "$files" "$1" >>"$log"
    run_ours() {
        rm -rf "$run/dest-ours"
        timed "$1" "$bin/bench_run" once "$run"
    }
    run_tools() {
        rm -rf "$run/dest-tools"
        timed "$1" "$run/pipeline.sh"
    }
    compare "encrypted run $1 MiB" run_ours run_tools "$run/dest-ours/Bench.zip.bf" "$run/dest-tools/tool.zip.bf"
}
if wanted run; then
    run_rows "$mib"
fi

# Per-file archives (not encrypted) against a shell loop of zip -q -6 over the same files, then
# the same pinned to one core: the archives are made ahead, several at a time.
perfile_ours() {
    timed "$1" "${pin[@]}" "$bin/bench_run" once "$run" per-file
}
perfile_tools() {
    timed "$1" "${pin[@]}" "$run/perfile.sh"
}
run=$scratch/run-$files-$mib
if wanted perfile; then
    [ -f "$run/perfile.sh" ] || "$bin/bench_run" prepare "$run" "$files" "$mib" >>"$log"
    compare "per-file archives $mib MiB" perfile_ours perfile_tools
    pin=(taskset -c "$pin_cpu")
    compare "per-file, one core" perfile_ours perfile_tools
    pin=()
    rm -rf "$run/dest-ours" "$run/dest-tools"
fi

if [ "${BIG:-0}" = 1 ]; then
    run_rows 1024
fi

if wanted pack && command -v strace >/dev/null; then
    rm -f "$scratch/ours.zip"
    strace -f -c -e trace=brk,mmap,munmap -o "$scratch/strace.txt" "$bin/bench_pack" zip "$pack" "$scratch/ours.zip"
    printf 'heap calls of one packing run (strace -f -c): %s\n' \
        "$(awk '$NF ~ /^(brk|mmap|munmap)$/ { printf "%s %s  ", $NF, $4 }' "$scratch/strace.txt")"
fi

if [ "${INPROCESS:-0}" = 1 ]; then
    echo "in-process rows (timed inside the programs):"
    "$bin/zip_bench" "$files" "$mib" | grep -v '^corpus'
    "$bin/bench_run" "$files" "$mib" "$pairs" | grep -v '^corpus'
fi
