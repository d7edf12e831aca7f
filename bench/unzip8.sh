#!/bin/sh
# The public tools' best at extracting on several cores: eight unzip -q processes at once, each
# on an eighth of the archive's entries, with every folder made first so they never race for one.
#
#   bench/unzip8.sh ZIP FOLDER      (FOLDER is made afresh)
#
# Entry names are passed to unzip as arguments, which it reads as wildcard patterns: fine for the
# benchmark corpora, whose names hold no "*", "?" or "[".
set -eu
zip=$1
out=$2
rm -rf "$out"
mkdir -p "$out"
parts=$(mktemp -d)
trap 'rm -rf "$parts"' EXIT
zipinfo -1 "$zip" >"$parts/all"
# Folders of every entry, then the folder entries themselves, all made before any unzip starts.
(
    grep '/' "$parts/all" | sed 's|/[^/]*$||'
    grep '/$' "$parts/all" || true
) | sort -u | (cd "$out" && xargs -r -d '\n' mkdir -p --)
grep -v '/$' "$parts/all" >"$parts/files" || true
(cd "$parts" && split -n r/8 files part.)
pids=
for part in "$parts"/part.*; do
    [ -s "$part" ] || continue
    xargs -r -d '\n' -a "$part" unzip -q -o "$zip" -d "$out" &
    pids="$pids $!"
done
# Each one waited for on its own, so a failing unzip fails the whole.
for pid in $pids; do
    wait "$pid"
done
