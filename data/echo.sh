#!/bin/sh
# Example command shipped with Tolvane: prints each argument on a line of its own.
for arg in "$@"; do
  printf '%s\n' "$arg"
done
