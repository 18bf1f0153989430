# Shell helpers the peer benchmarks share; sourced, not run. burst() needs $py (a Python 3).

# The CPU time in seconds a process has spent so far, all its threads.
cpu_of() { cat /proc/"$1"/task/*/schedstat 2>/dev/null | awk '{ ns += $1 } END { printf "%.4f", ns / 1e9 }'; }
now() { date +%s.%N; }
# Makes n empty files f000000.dat ... in folder $1 as fast as one process can.
burst() {
  "$py" -c 'import os, sys
d, n = sys.argv[1], int(sys.argv[2])
for i in range(n):
    os.close(os.open("%s/f%06d.dat" % (d, i), os.O_CREAT | os.O_WRONLY, 0o644))' "$1" "$2"
}
# wait_for <seconds> <command...>: until the command succeeds, looking every WAIT_STEP seconds
# (default 0.05); fails when the time is up.
wait_for() {
  local end=$(($(date +%s) + $1))
  shift
  until "$@"; do
    [ "$(date +%s)" -lt "$end" ] || return 1
    sleep "${WAIT_STEP:-0.05}"
  done
}
count_lines() { if [ -f "$1" ]; then wc -l <"$1"; else echo 0; fi; }
has_lines() { [ "$(count_lines "$1")" -ge "$2" ]; }
median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
# burst_document <watched folder> <command> [sed expression...]: the example document set for a
# burst (no settling wait, run mode 1, Exclusive on, the watch kept while the command runs), on
# standard output; each further argument is one more sed expression.
burst_document() {
  local watched=$1 command=$2 extra=()
  shift 2
  for e in "$@"; do extra+=(-e "$e"); done
  sed -e "s|@INBOX@|$watched|" -e "s|@INSTALL@echo.sh|$command|" \
    -e "s|<NewWaitSeconds>.*<|<NewWaitSeconds>0<|" -e "s|<HowToRun>.*<|<HowToRun>1<|" \
    -e "s|<Exclusive>.*<|<Exclusive>True<|" -e "s|<DisableWatchWhileRunning>.*<|<DisableWatchWhileRunning>False<|" \
    "${extra[@]}" "$(dirname "${BASH_SOURCE[0]}")/../data/examples/inbox-example.tvx.in"
}
