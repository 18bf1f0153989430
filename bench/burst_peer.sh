#!/usr/bin/env bash
# Burst: files created as fast as possible in a folder that Tolvane's console (run mode 1,
# NewWaitSeconds 0, Exclusive on) and `inotifywait -m -r` watch at the same time, side by side;
# the floor `inotify_floor` (a C program that only reads the events, letting them gather for 5 ms
# after each read) watches it too. Two kinds of burst (BURST_KINDS="create move"): files created in
# the folder (three events each: create, modify, close), and files made beforehand beside it and
# renamed into it (one event each).
# The peer listens for the events Tolvane's watches ask for (create, delete, modify, attrib,
# close_write, moved_from, moved_to), so both get the same events from the kernel, and the
# exclusive-access test's opens of the files reach neither.
# Each burst size is run BURST_RUNS times (default 5), each time in a fresh folder with both
# started anew. Prints per run and as the median: the CPU time of both over the same window (from
# just before the first file until Tolvane has handed the last one on and two more settling ticks
# have passed) and their ratio (target <= 1.0), files lost or run twice (target 0), the runs the
# batch was split into, how long after the burst's end the last run started, Tolvane's own memory
# (Private_Dirty of /proc/PID/smaps_rollup) idle and at its peak (sampled every 10 ms; target
# <= 2 MB for the burst of 10,000 files), its RSS idle and its peak RSS (VmHWM; target <= 12 MB).
# DisableWatchWhileRunning is off, so a run's length does not hold the next batch back.
# Usage: TOLVANE_EXE=build/tolvane bash bench/burst_peer.sh   (BURST_COUNTS="10000 50000 100000";
# BURST_RUNS=3; BURST_KINDS="create move"; BURST_SED: one more sed expression for the document, to
# try other settings)
set -euo pipefail
source "$(dirname "$0")/common.sh"
exe=$(realpath "${TOLVANE_EXE:-build/tolvane}")
counts=${BURST_COUNTS:-"10000 50000 100000"}
runs=${BURST_RUNS:-3}
kinds=${BURST_KINDS:-"create move"}
floor=$(dirname "$exe")/bench/inotify_floor
[ -x "$floor" ] || { echo "$floor missing (make bench builds it)" >&2; exit 2; }
py=/usr/bin/python3
command -v inotifywait >/dev/null || { echo "inotifywait missing (apt-get install inotify-tools)" >&2; exit 2; }

work=$(mktemp -d /tmp/tolvane-burst-XXXXXX)
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT
# A program just built has its pages still dirty in the page cache until they are written back,
# which smaps counts as the process's own dirty memory.
sync "$exe" 2>/dev/null || sync
export HOME=$work/home XDG_DATA_HOME=$work/data TEMP=$work/temp TMPDIR=$work/temp
mkdir -p "$HOME" "$XDG_DATA_HOME" "$TEMP"

# CPU seconds of a process so far, to the nanosecond: the run times of its threads (the first
# field of each thread's schedstat). /proc/PID/stat counts in clock ticks (10 ms), too coarse for
# bursts that take a tenth of a second. Threads that ended meanwhile are not counted: Tolvane's
# threads that work on a burst (the change-notification worker, the exclusive-access worker) live
# as long as the session.
# Private_Dirty of a process in kB.
dirty_of() { awk '/^Private_Dirty:/ { print $2 }' "/proc/$1/smaps_rollup"; }
# Moves the n files of a burst() made in folder $1 into folder $2, as fast as one process can.
move_in() {
  "$py" -c 'import os, sys
s, d, n = sys.argv[1], sys.argv[2], int(sys.argv[3])
for i in range(n):
    os.rename("%s/f%06d.dat" % (s, i), "%s/f%06d.dat" % (d, i))' "$1" "$2" "$3"
}
# Samples a process's Private_Dirty every 10 ms until it ends or the file named by $2 exists;
# writes the largest value (kB) to $3.
sample_dirty() {
  "$py" -c 'import os, sys, time
pid, stop, out = sys.argv[1], sys.argv[2], sys.argv[3]
peak = 0
while not os.path.exists(stop):
    try:
        with open("/proc/%s/smaps_rollup" % pid) as f:
            for line in f:
                if line.startswith("Private_Dirty:"):
                    peak = max(peak, int(line.split()[1]))
    except OSError:
        break
    time.sleep(0.01)
with open(out, "w") as f:
    f.write("%d\n" % peak)' "$1" "$2" "$3"
}

cat >"$work/record.sh" <<'EOF'
#!/bin/sh
date +%s.%N >> "$BURST_STARTS"
printf '%s\n' "$@" >> "$BURST_GOT"
EOF
chmod +x "$work/record.sh"

for kind in $kinds; do
for n in $counts; do
  results=$work/results-$kind-$n
  : >"$results"
  for r in $(seq 1 "$runs"); do
    watched=$work/watched-$n-$r
    mkdir -p "$watched"
    last=f$(printf %06d $((n - 1))).dat
    if [ "$kind" = move ]; then
      mkdir -p "$work/stage"
      burst "$work/stage" "$n"
      peer_last="MOVED_TO $last"
    else
      peer_last="CLOSE_WRITE,CLOSE $last"
    fi
    export BURST_GOT=$work/got-$n-$r BURST_STARTS=$work/starts-$n-$r
    : >"$BURST_GOT"
    : >"$BURST_STARTS"

    # Both watch the same folder.
    inotifywait -m -r -e create,delete,modify,attrib,close_write,moved_from,moved_to "$watched" \
      >"$work/peer.out" 2>"$work/peer.err" &
    ipid=$!
    pids+=("$ipid")
    wait_for 30 grep -q "Watches established" "$work/peer.err"

    doc=$work/burst.tvx
    burst_document "$watched" "$work/record.sh" ${BURST_SED:+"$BURST_SED"} >"$doc"
    "$exe" /console "/F=$doc" /G >"$work/log" 2>"$work/err" &
    tpid=$!
    pids+=("$tpid")
    wait_for 30 grep -q "Starting watch" "$work/log"
    sleep 0.3
    idle_kb=$(dirty_of "$tpid")
    idle_rss_kb=$(awk '/VmRSS/ { print $2 }' "/proc/$tpid/status")
    rm -f "$work/stop"
    sample_dirty "$tpid" "$work/stop" "$work/peak" &
    spid=$!

    "$floor" "$watched" "$last" >"$work/floor.out" &
    fpid=$!
    pids+=("$fpid")
    wait_for 30 grep -q ready "$work/floor.out"

    p0=$(cpu_of "$ipid")
    t0=$(cpu_of "$tpid")
    if [ "$kind" = move ]; then move_in "$work/stage" "$watched" "$n"; else burst "$watched" "$n"; fi
    burst_end=$(now)
    # The last file's closing (or its arrival by rename) ends the burst for the peer and the floor.
    wait_for 120 grep -q "$peer_last" "$work/peer.out" || echo "inotifywait did not report the whole burst" >&2
    wait "$fpid" || echo "the floor reader failed" >&2
    floor_cpu=$(awk 'NR == 2 { print $2 }' "$work/floor.out")
    wait_for 120 has_lines "$BURST_GOT" "$n" || echo "Tolvane handed on only $(count_lines "$BURST_GOT") of $n" >&2
    sleep 2.2 # two more settling ticks: anything run twice would show now
    p1=$(cpu_of "$ipid")
    t1=$(cpu_of "$tpid")
    touch "$work/stop"
    wait "$spid" || true
    peak_kb=$(cat "$work/peak")
    hwm_kb=$(awk '/VmHWM/ { print $2 }' "/proc/$tpid/status")
    kill -TERM "$tpid"
    wait "$tpid" || echo "tolvane exited with $?" >&2
    kill "$ipid"
    wait "$ipid" 2>/dev/null || true

    tolvane_cpu=$(echo "$t1 - $t0" | bc -l)
    peer_cpu=$(echo "$p1 - $p0" | bc -l)
    unique=$(sort -u "$BURST_GOT" | wc -l)
    total=$(count_lines "$BURST_GOT")
    lost=$((n - unique))
    twice=$((total - unique))
    nruns=$(count_lines "$BURST_STARTS")
    after=$(echo "$(sort -n "$BURST_STARTS" | tail -1) - $burst_end" | bc -l)
    ratio=$(echo "$tolvane_cpu / $peer_cpu" | bc -l)
    floor_ratio=$(echo "$tolvane_cpu / $floor_cpu" | bc -l)
    printf '  run %d: Tolvane %.3f s CPU, inotifywait %.3f s, ratio %.2f; C floor %.3f s, ratio %.1f; lost %d, twice %d; %d runs, last %.2f s after the burst; Private_Dirty %.1f MB idle, %.1f MB peak; RSS %.1f MB idle, %.1f MB peak\n' \
      "$r" "$tolvane_cpu" "$peer_cpu" "$ratio" "$floor_cpu" "$floor_ratio" "$lost" "$twice" "$nruns" "$after" \
      "$(echo "$idle_kb / 1024" | bc -l)" "$(echo "$peak_kb / 1024" | bc -l)" \
      "$(echo "$idle_rss_kb / 1024" | bc -l)" "$(echo "$hwm_kb / 1024" | bc -l)"
    echo "$tolvane_cpu $peer_cpu $ratio $lost $twice $nruns $after $idle_kb $peak_kb $hwm_kb $idle_rss_kb $floor_cpu $floor_ratio" >>"$results"
    rm -rf "$watched"
  done
  col() { awk -v c="$1" '{ print $c }' "$results" | median; }
  maxcol() { awk -v c="$1" 'BEGIN { m = 0 } { if ($c > m) m = $c } END { print m }' "$results"; }
  printf 'burst (%s) %d files, median of %d runs: Tolvane CPU %.3f s, inotifywait -m -r CPU %.3f s, ratio %.2f (target <= 1.0); C floor %.3f s, ratio %.1f\n' \
    "$kind" "$n" "$runs" "$(col 1)" "$(col 2)" "$(col 3)" "$(col 12)" "$(col 13)"
  mem_target=""
  [ "$n" -le 10000 ] && mem_target=" (targets <= 2 MB and <= 12 MB)"
  [ "$n" -eq 100000 ] && mem_target=" (target: peak RSS <= 16 MB)"
  printf '  lost %d, twice %d in all runs (target 0 and 0); %s runs; last run started %.2f s after the burst ended (target <= 1.1); Private_Dirty %.1f MB idle, %.1f MB at the peak; RSS %.1f MB idle, %.1f MB at the peak%s\n' \
    "$(awk '{ s += $4 } END { print s }' "$results")" "$(awk '{ s += $5 } END { print s }' "$results")" \
    "$(col 6)" "$(col 7)" "$(echo "$(col 8) / 1024" | bc -l)" "$(echo "$(col 9) / 1024" | bc -l)" \
    "$(echo "$(col 11) / 1024" | bc -l)" "$(echo "$(col 10) / 1024" | bc -l)" "$mem_target"
  printf '  largest of the runs: Private_Dirty peak %.1f MB, peak RSS %.1f MB\n' \
    "$(echo "$(maxcol 9) / 1024" | bc -l)" "$(echo "$(maxcol 10) / 1024" | bc -l)"
done
done
