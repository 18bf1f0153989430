#!/usr/bin/env bash
# make deb: builds the binary Debian packages from this tree with Debian's own tooling
# (dpkg-buildpackage and debhelper, from debian/). The tree's files (tracked and new, not the
# ignored ones) are copied into build-deb/tolvane-<version>/, built there, and the packages are
# left in build-deb/: tolvane_<version>_<arch>.deb and tolvane-dbgsym_<version>_<arch>.deb, with
# the .changes and .buildinfo files.
# Usage: scripts/build-deb.sh [--no-clean]   (--no-clean packages the last build again, unbuilt)
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
scripts/install-deps.sh deb

version=$(dpkg-parsechangelog -S Version)
# The package's version is the program's: the first three numbers of the CMake project.
project=$(sed -n 's/^project(Tolvane VERSION \([0-9]*\.[0-9]*\.[0-9]*\).*/\1/p' CMakeLists.txt)
if [ "$version" != "$project" ]; then
  echo "debian/changelog says $version, CMakeLists.txt says $project: add a changelog entry" >&2
  exit 1
fi
out=$root/build-deb
src=$out/tolvane-$version

if [ "${1:-}" != "--no-clean" ]; then
  rm -rf "$src"
  mkdir -p "$src"
  git ls-files -z --cached --others --exclude-standard |
    while IFS= read -r -d '' f; do [ -e "$f" ] && printf '%s\0' "$f"; done |
    tar --null -T - -cf - | tar -C "$src" -xf -
fi

# debhelper gives the build a home folder of its own: ccache keeps using the caller's cache.
if command -v ccache >/dev/null; then
  CCACHE_DIR=${CCACHE_DIR:-$(ccache -k cache_dir)}
  export CCACHE_DIR
fi
cd "$src"
dpkg-buildpackage -us -uc -b ${1:+-nc}
cd "$out"
ls -1 "$out"/*_"$version"_*.deb
