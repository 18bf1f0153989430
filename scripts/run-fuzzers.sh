#!/usr/bin/env bash
# Runs every fuzzer of a build folder for a bounded time (FUZZ_SECONDS, default 60) on its corpus.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build-fuzz}
secs=${FUZZ_SECONDS:-60}
for f in "$build"/fuzz/fuzz_*; do
  [ -x "$f" ] || continue
  name=$(basename "$f")
  corpus="$build/corpus/$name"
  mkdir -p "$corpus"
  seeds="bench/fuzz/corpus/$name"
  echo "== $name for ${secs}s"
  if [ -d "$seeds" ]; then
    "$f" -max_total_time="$secs" -rss_limit_mb=2048 -timeout=10 "$corpus" "$seeds"
  else
    "$f" -max_total_time="$secs" -rss_limit_mb=2048 -timeout=10 "$corpus"
  fi
done
