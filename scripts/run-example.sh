#!/usr/bin/env bash
# make run: runs the built program.
set -euo pipefail
cd "$(dirname "$0")/.."
exec build/tolvane "$@"
