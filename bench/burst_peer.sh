#!/usr/bin/env bash
# Burst: files created as fast as possible in a watched folder; Tolvane's console (run mode 1,
# NewWaitSeconds 0, Exclusive on) against `inotifywait -m -r` reporting the same burst.
# Prints, per burst size: CPU time of both during the burst (from the first file until the last
# one was handled) and their ratio (target <= 1.5), files lost or run twice (target 0), the runs
# the batch was split into, how long after the burst's end the last run started (target: within
# two settling ticks, 2 s), and Tolvane's peak RSS (target <= 24 MB for the burst of 10,000 files).
# DisableWatchWhileRunning is off, so a run's length does not hold the next batch back.
# Usage: TOLVANE_EXE=build/tolvane bash bench/burst_peer.sh   (BURST_COUNTS="10000 50000";
# BURST_SED: one more sed expression for the document, to try other settings)
set -euo pipefail
exe=$(realpath "${TOLVANE_EXE:-build/tolvane}")
counts=${BURST_COUNTS:-"10000 50000"}
py=/usr/bin/python3
command -v inotifywait >/dev/null || { echo "inotifywait missing (apt-get install inotify-tools)" >&2; exit 2; }

work=$(mktemp -d /tmp/tolvane-burst-XXXXXX)
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT
export HOME=$work/home XDG_DATA_HOME=$work/data TEMP=$work/temp TMPDIR=$work/temp
mkdir -p "$HOME" "$XDG_DATA_HOME" "$TEMP"

# CPU seconds of a process so far, to the nanosecond: the run times of its threads (the first
# field of each thread's schedstat). /proc/PID/stat counts in clock ticks (10 ms), too coarse for
# bursts that take a tenth of a second. Threads that ended meanwhile are not counted; Tolvane's
# only such threads wait for finished commands and use next to nothing.
cpu_of() { cat /proc/"$1"/task/*/schedstat 2>/dev/null | awk '{ ns += $1 } END { printf "%.4f", ns / 1e9 }'; }
now() { date +%s.%N; }
# Creates n empty files in a folder as fast as one process can.
burst() {
  "$py" -c 'import os, sys
d, n = sys.argv[1], int(sys.argv[2])
for i in range(n):
    os.close(os.open("%s/f%06d.dat" % (d, i), os.O_CREAT | os.O_WRONLY, 0o644))' "$1" "$2"
}
wait_for() {  # wait_for <seconds> <command...>
  local limit=$1
  shift
  local end=$(($(date +%s) + limit))
  until "$@"; do
    [ "$(date +%s)" -lt "$end" ] || return 1
    sleep 0.05
  done
}
count_lines() { if [ -f "$1" ]; then wc -l <"$1"; else echo 0; fi; }
has_lines() { [ "$(count_lines "$1")" -ge "$2" ]; }

for n in $counts; do
  # --- peer: inotifywait -m -r -------------------------------------------------------------------
  peer=$work/peer-$n
  mkdir -p "$peer"
  inotifywait -m -r "$peer" >"$work/peer-$n.out" 2>"$work/peer-$n.err" &
  ipid=$!
  pids+=("$ipid")
  wait_for 30 grep -q "Watches established" "$work/peer-$n.err"
  c0=$(cpu_of "$ipid")
  burst "$peer" "$n"
  # Every file gives CREATE, OPEN and CLOSE_WRITE,CLOSE lines; the last file's closing ends it.
  wait_for 120 grep -q "CLOSE_WRITE,CLOSE f$(printf %06d $((n - 1))).dat" "$work/peer-$n.out" ||
    echo "inotifywait did not report the whole burst" >&2
  c1=$(cpu_of "$ipid")
  kill "$ipid"
  wait "$ipid" 2>/dev/null || true
  peer_cpu=$(echo "$c1 - $c0" | bc -l)

  # --- Tolvane console ---------------------------------------------------------------------------
  watched=$work/watched-$n
  mkdir -p "$watched"
  got=$work/got-$n
  starts=$work/starts-$n
  cat >"$work/record.sh" <<EOF
#!/bin/sh
date +%s.%N >> "$starts"
printf '%s\n' "\$@" >> "$got"
EOF
  chmod +x "$work/record.sh"
  doc=$work/burst-$n.tvx
  sed -e "s|@INBOX@|$watched|" -e "s|@INSTALL@echo.sh|$work/record.sh|" \
    -e "s|<NewWaitSeconds>.*<|<NewWaitSeconds>0<|" -e "s|<HowToRun>.*<|<HowToRun>1<|" \
    -e "s|<Exclusive>.*<|<Exclusive>True<|" -e "s|<DisableWatchWhileRunning>.*<|<DisableWatchWhileRunning>False<|" \
    ${BURST_SED:+-e "$BURST_SED"} "$(dirname "$0")/../data/examples/inbox-example.tvx.in" >"$doc"
  "$exe" /console "/F=$doc" /G >"$work/log-$n" 2>"$work/err-$n" &
  tpid=$!
  pids+=("$tpid")
  wait_for 30 grep -q "Starting watch" "$work/log-$n"
  c0=$(cpu_of "$tpid")
  burst "$watched" "$n"
  burst_end=$(now)
  wait_for 120 has_lines "$got" "$n" || echo "Tolvane handed on only $(count_lines "$got") of $n" >&2
  sleep 2.2 # two more settling ticks: anything run twice would show now
  c1=$(cpu_of "$tpid")
  rss_kb=$(awk '/VmHWM/ { print $2 }' "/proc/$tpid/status")
  kill -TERM "$tpid"
  wait "$tpid" || echo "tolvane exited with $?" >&2
  tolvane_cpu=$(echo "$c1 - $c0" | bc -l)

  unique=$(sort -u "$got" | wc -l)
  total=$(count_lines "$got")
  lost=$((n - unique))
  twice=$((total - unique))
  runs=$(count_lines "$starts")
  last_start=$(sort -n "$starts" | tail -1)
  after=$(echo "$last_start - $burst_end" | bc -l)
  ratio=$(echo "$tolvane_cpu / $peer_cpu" | bc -l)
  printf 'burst %d files: Tolvane CPU %.3f s, inotifywait -m -r CPU %.3f s, ratio %.2f (target <= 1.5)\n' \
    "$n" "$tolvane_cpu" "$peer_cpu" "$ratio"
  rss_target=""
  [ "$n" -le 10000 ] && rss_target=" (target <= 24 MB)"
  printf '  lost %d, twice %d (target 0 and 0); %d runs; last run started %.2f s after the burst ended (target <= 2 s); peak RSS %.1f MB%s\n' \
    "$lost" "$twice" "$runs" "$after" "$(echo "$rss_kb / 1024" | bc -l)" "$rss_target"
  rm -rf "$watched" "$peer"
done
