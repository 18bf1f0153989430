#!/usr/bin/env bash
# Recovery after a kernel queue overflow: Tolvane's console (run mode 1, NewWaitSeconds 0,
# Exclusive on) is stopped with SIGSTOP while n files are written into the folder it watches (two
# events a file, far more than the kernel's queue holds: fs.inotify.max_queued_events), then
# continued. The kernel drops most of the events; the walk after the overflow finds the files.
# Prints per run and as the median: files lost and handed on twice (target 0 and 0), how long
# after SIGCONT the live log said how many files the walk recovered, how long until the last file
# was handed on, and the console's CPU time from SIGCONT until then.
# Usage: TOLVANE_EXE=build/tolvane bash bench/overflow_recovery.sh
#        (OVERFLOW_COUNTS="20000 100000"; OVERFLOW_RUNS=3)
set -euo pipefail
WAIT_STEP=0.02
source "$(dirname "$0")/common.sh"
exe=$(realpath "${TOLVANE_EXE:-build/tolvane}")
counts=${OVERFLOW_COUNTS:-"20000 100000"}
runs=${OVERFLOW_RUNS:-3}
py=/usr/bin/python3

work=$(mktemp -d /tmp/tolvane-overflow-XXXXXX)
pids=()
cleanup() {
  for p in "${pids[@]}"; do
    kill -CONT "$p" 2>/dev/null || true
    kill "$p" 2>/dev/null || true
  done
  rm -rf "$work"
}
trap cleanup EXIT
export HOME=$work/home XDG_DATA_HOME=$work/data TEMP=$work/temp TMPDIR=$work/temp
mkdir -p "$HOME" "$XDG_DATA_HOME" "$TEMP"
echo "kernel queue: $(cat /proc/sys/fs/inotify/max_queued_events) events"


cat >"$work/record.sh" <<'EOF'
#!/bin/sh
printf '%s\n' "$@" >> "$OVERFLOW_GOT"
EOF
chmod +x "$work/record.sh"

for n in $counts; do
  results=$work/results-$n
  : >"$results"
  for r in $(seq 1 "$runs"); do
    watched=$work/watched-$n-$r
    mkdir -p "$watched"
    export OVERFLOW_GOT=$work/got-$n-$r
    : >"$OVERFLOW_GOT"
    doc=$work/overflow.tvx
    burst_document "$watched" "$work/record.sh" >"$doc"
    "$exe" /console "/F=$doc" /G >"$work/log" 2>"$work/err" &
    tpid=$!
    pids+=("$tpid")
    wait_for 30 grep -q "Starting watch" "$work/log"
    sleep 0.3

    kill -STOP "$tpid"
    burst "$watched" "$n"
    t0=$(now)
    c0=$(cpu_of "$tpid")
    kill -CONT "$tpid"
    recovered=-1
    if wait_for 300 grep -q "files recovered after the overflow" "$work/log"; then
      recovered=$(echo "$(now) - $t0" | bc -l)
    else
      echo "no recovery line in the live log" >&2
    fi
    wait_for 300 has_lines "$OVERFLOW_GOT" "$n" || echo "Tolvane handed on only $(count_lines "$OVERFLOW_GOT") of $n" >&2
    handed=$(echo "$(now) - $t0" | bc -l)
    c1=$(cpu_of "$tpid")
    sleep 2.2 # two more settling ticks: anything handed on twice would show now
    kill -TERM "$tpid"
    wait "$tpid" || echo "tolvane exited with $?" >&2

    unique=$(sort -u "$OVERFLOW_GOT" | wc -l)
    total=$(count_lines "$OVERFLOW_GOT")
    lost=$((n - unique))
    twice=$((total - unique))
    cpu=$(echo "$c1 - $c0" | bc -l)
    line=$(grep -o "Warning: [0-9]* files recovered after the overflow[^;]*" "$work/log" | head -1 | sed 's/ in ".*//' || true)
    printf '  run %d: lost %d, twice %d; recovery line %.2f s after SIGCONT (%s), all handed on after %.2f s; %.3f s CPU\n' \
      "$r" "$lost" "$twice" "$recovered" "${line#Warning: }" "$handed" "$cpu"
    echo "$lost $twice $recovered $handed $cpu" >>"$results"
    rm -rf "$watched"
  done
  col() { awk -v c="$1" '{ print $c }' "$results" | median; }
  printf 'overflow with %d files written while stopped, median of %d runs: lost %d, twice %d in all runs (target 0 and 0); recovered %.2f s after SIGCONT, all handed on after %.2f s, %.3f s CPU\n' \
    "$n" "$runs" "$(awk '{ s += $1 } END { print s }' "$results")" "$(awk '{ s += $2 } END { print s }' "$results")" \
    "$(col 3)" "$(col 4)" "$(col 5)"
done
