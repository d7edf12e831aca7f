#!/usr/bin/env bash
# The real korvane program, started hidden, runs a set due now whose e-mail destination's server
# answers HELO with "250-" lines that never end: at full speed (flood) or one every half second
# (trickle). Prints, per program and mode, the seconds from the server's endless reply to the
# moment korvane gave up and closed the connection, and the program's peak memory.
#
#   bench/mail_endless.sh BUILD_FOLDER SCRATCH_FOLDER [KORVANE ...]
#
# BUILD_FOLDER holds bench/bench_mailendless (it prepares the program folder); each KORVANE is a
# korvane executable to measure (default: BUILD_FOLDER/app/korvane). A program that has not given
# up after LIMIT seconds (default 60) or grows past CAP_MIB (default 1536) is stopped there and
# its row says so. Needs python3, /usr/bin/time; runs on the offscreen platform.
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
limit=${LIMIT:-60}
cap_kib=$(( ${CAP_MIB:-1536} * 1024 ))
here=$(dirname "$(realpath "$0")")
mkdir -p "$scratch"

printf '%s, %s cores, load %s\n' "$(date -u '+%F %H:%M UTC')" "$(nproc)" "$(cut -d' ' -f1-3 /proc/loadavg)"
printf '%-40s %-8s %-28s %10s\n' program mode 'ended after (s)' 'peak MiB'

for program in "${programs[@]}"; do
    for mode in flood trickle; do
        run=$scratch/$(basename "$program")-$mode
        rm -rf "$run"
        mkdir -p "$run/home/config"
        export KORVANE_HOME=$run/home XDG_CONFIG_HOME=$run/home/config QT_QPA_PLATFORM=offscreen
        python3 "$here/endless_smtp.py" "$mode" "$run/result" >"$run/server.out" &
        server=$!
        until grep -q '^PORT ' "$run/server.out" 2>/dev/null; do sleep 0.1; done
        port=$(sed -n 's/^PORT //p' "$run/server.out")
        "$build/bench/bench_mailendless" "$KORVANE_HOME" "$port" >"$run/due"

        /usr/bin/time -v -o "$run/time.txt" "$program" /silent >"$run/korvane.out" 2>&1 &
        timer=$!
        # The korvane process is the time program's only child.
        korvane=""
        until [ -n "$korvane" ]; do korvane=$(pgrep -P "$timer" || true); sleep 0.1; done
        # Waits for the due minute and the run to reach the mail server.
        waited=0
        until [ -s "$run/home/status.log" ] && grep -q 'Sending Mail' "$run/home/status.log"; do
            sleep 0.2
            waited=$((waited + 1))
            if [ $waited -gt 600 ]; then
                echo "the run never reached the mail server (see $run)" >&2
                kill "$korvane" "$server" 2>/dev/null || true
                exit 1
            fi
        done
        started=$(date +%s.%N)
        verdict=""
        while [ -z "$verdict" ]; do
            sleep 0.2
            if [ -s "$run/result" ]; then
                verdict="$(cat "$run/result")"
            elif (( $(echo "$(date +%s.%N) - $started > $limit" | bc) )); then
                verdict="still talking at ${limit} s"
            else
                rss=$(awk '/^VmRSS:/ { print $2 }' "/proc/$korvane/status" 2>/dev/null || echo 0)
                if [ "${rss:-0}" -gt "$cap_kib" ]; then
                    verdict="past $(( cap_kib / 1024 )) MiB at $(printf '%.0f' "$(echo "$(date +%s.%N) - $started" | bc)") s"
                fi
            fi
        done
        # Let a program that gave up write its result, then end it.
        sleep 1
        kill "$korvane" 2>/dev/null || true
        wait "$timer" 2>/dev/null || true
        kill "$server" 2>/dev/null || true
        wait "$server" 2>/dev/null || true
        peak=$(awk -F': ' '/Maximum resident set size/ { printf "%.0f", $2 / 1024 }' "$run/time.txt")
        printf '%-40s %-8s %-28s %10s\n' "$program" "$mode" "$verdict" "$peak"
        grep -h 'FAILURE\|timed out\|reply' "$run/home/status.log" | tail -n 2 | sed 's/^/    log: /' || true
    done
done
