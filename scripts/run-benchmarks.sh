#!/usr/bin/env bash
# Runs every benchmark of a build folder: the Google Benchmark programs, then the peer scripts.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build-bench}
for b in "$build"/bench/*_bench; do
  [ -x "$b" ] || continue
  echo "== $(basename "$b")"
  "$b"
done
for s in bench/*_peer.sh; do
  [ -f "$s" ] || continue
  echo "== $(basename "$s")"
  TOLVANE_EXE="$PWD/$build/tolvane" bash "$s"
done
echo "== console_memory.sh"
TOLVANE_EXE="$PWD/$build/tolvane" bash bench/console_memory.sh
echo "== overflow_recovery.sh"
TOLVANE_EXE="$PWD/$build/tolvane" bash bench/overflow_recovery.sh
