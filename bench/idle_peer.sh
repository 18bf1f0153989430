#!/usr/bin/env bash
# Idle: Tolvane's console (the example document: one folder, no no-file command) and
# `inotifywait -m -r` watch the same empty folder side by side while nothing happens, after one
# file has come and been handed on (so the settling has had work once). Prints, over IDLE_SECONDS
# (default 20), how often each woke up (the context switches of all its threads, voluntary and
# not) and the share of a core each spent; IDLE_RUNS times (default 3).
# Targets: 0 wake-ups a second, at most 0.05 % of a core.
# Usage: TOLVANE_EXE=build/tolvane bash bench/idle_peer.sh
set -euo pipefail
source "$(dirname "$0")/common.sh"
exe=$(realpath "${TOLVANE_EXE:-build/tolvane}")
seconds=${IDLE_SECONDS:-20}
runs=${IDLE_RUNS:-3}
command -v inotifywait >/dev/null || { echo "inotifywait missing (apt-get install inotify-tools)" >&2; exit 2; }

work=$(mktemp -d /tmp/tolvane-idle-XXXXXX)
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT
export HOME=$work/home XDG_DATA_HOME=$work/data TEMP=$work/temp TMPDIR=$work/temp
mkdir -p "$HOME" "$XDG_DATA_HOME" "$TEMP"

switches_of() { cat /proc/"$1"/task/*/status 2>/dev/null | awk '/ctxt_switches/ { n += $2 } END { print n }'; }

cat >"$work/record.sh" <<'SCRIPT'
#!/bin/sh
printf '%s\n' "$@" >> "$IDLE_GOT"
SCRIPT
chmod +x "$work/record.sh"
export IDLE_GOT=$work/got

for r in $(seq 1 "$runs"); do
  watched=$work/watched-$r
  mkdir -p "$watched"
  : >"$IDLE_GOT"
  inotifywait -m -r -e create,delete,modify,attrib,close_write,moved_from,moved_to "$watched" \
    >/dev/null 2>"$work/peer.err" &
  ipid=$!
  pids+=("$ipid")
  wait_for 30 grep -q "Watches established" "$work/peer.err"
  sed -e "s|@INBOX@|$watched|" -e "s|@INSTALL@echo.sh|$work/record.sh|" \
    -e "s|<NewWaitSeconds>.*<|<NewWaitSeconds>0<|" "$(dirname "$0")/../data/examples/inbox-example.tvx.in" \
    >"$work/idle.tvx"
  "$exe" /console "/F=$work/idle.tvx" /G >"$work/log" 2>"$work/err" &
  tpid=$!
  pids+=("$tpid")
  wait_for 30 grep -q "Starting watch" "$work/log"
  : >"$watched/one.dat"
  wait_for 30 grep -q one.dat "$IDLE_GOT" || echo "the file was not handed on" >&2
  sleep 3 # the run has ended and been reaped
  s0=$(switches_of "$tpid") p0=$(switches_of "$ipid") c0=$(cpu_of "$tpid") q0=$(cpu_of "$ipid")
  sleep "$seconds"
  s1=$(switches_of "$tpid") p1=$(switches_of "$ipid") c1=$(cpu_of "$tpid") q1=$(cpu_of "$ipid")
  kill -TERM "$tpid"
  wait "$tpid" || echo "tolvane exited with $?" >&2
  kill "$ipid"
  wait "$ipid" 2>/dev/null || true
  printf '  run %d, %d s idle: Tolvane %.2f wake-ups a second, %.4f %% of a core; inotifywait %.2f wake-ups a second, %.4f %% of a core\n' \
    "$r" "$seconds" "$(echo "($s1 - $s0) / $seconds" | bc -l)" "$(echo "100 * ($c1 - $c0) / $seconds" | bc -l)" \
    "$(echo "($p1 - $p0) / $seconds" | bc -l)" "$(echo "100 * ($q1 - $q0) / $seconds" | bc -l)"
done
echo "targets: Tolvane 0 wake-ups a second (as inotifywait), at most 0.05 % of a core"
