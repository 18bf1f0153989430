#!/usr/bin/env bash
# The console's memory: resident set size while idle (watching one empty folder) and after a
# burst of 10,000 new files (run mode 1, NewWaitSeconds 0, Exclusive on, as bench/burst_peer.sh),
# and whether any GUI library of Qt is mapped into the process (it must not be: the desktop's
# widgets live in a module that only the desktop loads).
# Usage: TOLVANE_EXE=build/tolvane bash bench/console_memory.sh   (BURST_COUNT=10000)
set -euo pipefail
source "$(dirname "$0")/common.sh"
exe=$(realpath "${TOLVANE_EXE:-build/tolvane}")
n=${BURST_COUNT:-10000}
py=/usr/bin/python3

work=$(mktemp -d /tmp/tolvane-memory-XXXXXX)
tpid=""
cleanup() {
  [ -n "$tpid" ] && kill "$tpid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
export HOME=$work/home XDG_DATA_HOME=$work/data TEMP=$work/temp TMPDIR=$work/temp
mkdir -p "$HOME" "$XDG_DATA_HOME" "$TEMP"

kb() { awk -v k="$1" '$1 == k":" { print $2 }' "/proc/$tpid/status"; }
mb() { echo "$1 / 1024" | bc -l; }

watched=$work/watched
got=$work/got
mkdir -p "$watched"
cat >"$work/record.sh" <<EOF
#!/bin/sh
printf '%s\n' "\$@" >> "$got"
EOF
chmod +x "$work/record.sh"
doc=$work/burst.tvx
burst_document "$watched" "$work/record.sh" >"$doc"

"$exe" /console "/F=$doc" /G >"$work/log" 2>"$work/err" &
tpid=$!
wait_for 30 grep -q "Starting watch" "$work/log"
sleep 1
idle_rss=$(kb VmRSS)
gui=$(grep -oE 'libQt6(Gui|Widgets)[^ ]*' "/proc/$tpid/maps" | sort -u | tr '\n' ' ' || true)

"$py" -c 'import os, sys
d, n = sys.argv[1], int(sys.argv[2])
for i in range(n):
    os.close(os.open("%s/f%06d.dat" % (d, i), os.O_CREAT | os.O_WRONLY, 0o644))' "$watched" "$n"
wait_for 120 has_lines "$got" "$n" || echo "only $(count_lines "$got") of $n files were handed on" >&2
sleep 2.2
after_rss=$(kb VmRSS)
peak_rss=$(kb VmHWM)
kill -TERM "$tpid"
wait "$tpid" || echo "tolvane exited with $?" >&2
tpid=""

printf 'console idle: RSS %.1f MB\n' "$(mb "$idle_rss")"
printf 'after a burst of %d files: RSS %.1f MB, peak RSS %.1f MB\n' "$n" "$(mb "$after_rss")" "$(mb "$peak_rss")"
printf 'Qt GUI libraries mapped: %s\n' "${gui:-none}"
