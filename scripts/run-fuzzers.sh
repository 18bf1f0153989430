#!/usr/bin/env bash
# Runs every fuzzer of a build folder for a bounded time (FUZZ_SECONDS, default 60) on its corpus
# (grown in <build>/corpus/<name>, seeded from bench/fuzz/corpus/<name>) with its dictionary
# (bench/fuzz/<name>.dict, else the XML one).
# Stops at the first fuzzer that finds a crash; its reproducer is left in the build folder.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build-fuzz}
secs=${FUZZ_SECONDS:-60}
for f in "$build"/fuzz/fuzz_*; do
  [ -x "$f" ] || continue
  name=$(basename "$f")
  dict=()
  if [ -f "bench/fuzz/$name.dict" ]; then
    dict=(-dict="bench/fuzz/$name.dict")
  elif [ -f bench/fuzz/xml.dict ]; then
    dict=(-dict=bench/fuzz/xml.dict)
  fi
  corpus="$build/corpus/$name"
  mkdir -p "$corpus"
  seeds="bench/fuzz/corpus/$name"
  echo "== $name for ${secs}s"
  dirs=("$corpus")
  [ -d "$seeds" ] && dirs+=("$seeds")
  "$f" -max_total_time="$secs" -rss_limit_mb=2048 -timeout=10 -print_final_stats=1 -artifact_prefix="$build/" "${dict[@]}" "${dirs[@]}"
done
