#!/usr/bin/env bash
# make run: watches ./inbox, in the desktop window when a display is there (DISPLAY or
# WAYLAND_DISPLAY set), else with the console front. The example document is made from the
# shipped template: it runs echo.sh once per file dropped into ./inbox, two seconds after the
# file's last write. Drop a file into inbox/ from another terminal; closing the window or Ctrl+C
# ends the program.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${TOLVANE_BUILD:-build}
mkdir -p inbox
inbox=$(cd inbox && pwd)
install=$(cd "$build" && pwd)/

# Paths go into XML text: escape the characters XML reserves.
xml_escape() {
  local s=$1
  s=${s//&/\&amp;}
  s=${s//</\&lt;}
  s=${s//>/\&gt;}
  printf '%s' "$s"
}
shopt -u patsub_replacement 2>/dev/null || true
template=$(<data/examples/inbox-example.tvx.in)
doc=${template//@INBOX@/$(xml_escape "$inbox")}
doc=${doc//@INSTALL@/$(xml_escape "$install")}
printf '%s\n' "$doc" > "$build/inbox-example.tvx"

if [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; then
  echo "Starting the desktop window (display ${WAYLAND_DISPLAY:-$DISPLAY}), watching $inbox -" \
    "drop a file into inbox/ from another terminal; close the window to end." >&2
  exec "$build/tolvane" "/F=$build/inbox-example.tvx" /G "$@"
fi
echo "No display (neither DISPLAY nor WAYLAND_DISPLAY is set): starting the console front." >&2
echo "Watching $inbox - drop a file into inbox/ from another terminal; Ctrl+C ends." >&2
exec "$build/tolvane" /console "/F=$build/inbox-example.tvx" /G "$@"
