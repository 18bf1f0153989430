#!/usr/bin/env bash
# make screenshots: renders every page, dialog and question of the desktop into
# build/screenshots/*.png on a private X server (Xvfb), with the fonts a desktop has.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${TOLVANE_BUILD:-build}
out=$build/screenshots
mkdir -p "$out"
find "$out" -name "*.png" -delete

fdfile=$(mktemp)
Xvfb -displayfd 5 -screen 0 1600x1200x24 -nolisten tcp -noreset 5>"$fdfile" 2>/dev/null &
xpid=$!
trap 'kill $xpid 2>/dev/null; rm -f "$fdfile"' EXIT
for _ in $(seq 100); do [ -s "$fdfile" ] && break; sleep 0.05; done
display=$(head -1 "$fdfile")
[ -n "$display" ] || { echo "Xvfb did not start" >&2; exit 1; }
DISPLAY=:$display QT_QPA_PLATFORM=xcb "$build/bin-other/ui_screenshots" "$out"
