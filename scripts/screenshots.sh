#!/usr/bin/env bash
# make screenshots: renders every page, dialog and question of the desktop into
# build/screenshots/*.png on a private X server (Xvfb), with the fonts a desktop has. The pictures
# the manual shows are written into data/help/images/ as well; then every page of the manual, as
# installed, is rendered by a real browser (headless Chromium) into build/screenshots/help-*.png.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${TOLVANE_BUILD:-build}
out=$build/screenshots
mkdir -p "$out"
find "$out" -name "*.png" -delete

fdfile=$(mktemp)
profile=$(mktemp -d)
Xvfb -displayfd 5 -screen 0 1600x1200x24 -nolisten tcp -noreset 5>"$fdfile" 2>/dev/null &
xpid=$!
trap 'kill $xpid 2>/dev/null; rm -rf "$fdfile" "$profile"' EXIT
for _ in $(seq 100); do [ -s "$fdfile" ] && break; sleep 0.05; done
display=$(head -1 "$fdfile")
[ -n "$display" ] || { echo "Xvfb did not start" >&2; exit 1; }
DISPLAY=:$display QT_QPA_PLATFORM=xcb "$build/bin-other/ui_screenshots" "$out" data/help/images

# The manual as installed, with the new pictures.
cmake --build "$build" --target tolvane_data >/dev/null
browser=$(command -v chromium || command -v chromium-browser || true)
[ -n "$browser" ] || { echo "chromium is missing (scripts/install-deps.sh screenshots)" >&2; exit 1; }
# As root Chromium runs only without its sandbox; nothing but the local pages is loaded.
flags=(--headless --no-sandbox --disable-gpu --disable-background-networking --no-first-run
  --disable-component-update --disable-sync --disable-extensions --hide-scrollbars
  --virtual-time-budget=3000 --user-data-dir="$profile" --window-size=1100,1600)
for page in "$build"/help/*.html; do
  name=$(basename "$page" .html)
  "$browser" "${flags[@]}" --screenshot="$out/help-$name.png" "file://$(realpath "$page")" \
    >/dev/null 2>&1 || { echo "chromium could not render $page" >&2; exit 1; }
done
echo "$(ls "$out"/help-*.png | wc -l) help pages rendered in $out"
