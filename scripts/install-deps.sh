#!/usr/bin/env bash
# Installs the Debian packages Tolvane needs to build, test, benchmark and fuzz.
# Usage: scripts/install-deps.sh [build|bench|fuzz|screenshots|deb|all]   (default: build)
# Does nothing when every package of the chosen group is already installed.
set -euo pipefail

build_pkgs=(
  cmake ninja-build g++ make pkg-config ca-certificates
  qt6-base-dev libgl-dev
  # the desktop at run time: Qt's X11 and Wayland platforms, SVG icons, xdg-email for "Send to..."
  qt6-qpa-plugins qt6-wayland libqt6svg6 xdg-utils
  # fonts of the shipped languages: DejaVu has the Latin of English and German and the Cyrillic
  # of Russian; Qt's own texts (message-box buttons, file dialogs) in those languages
  fonts-dejavu-core qt6-translations-l10n
  libpcre2-dev libuchardet-dev libcurl4-openssl-dev libgcrypt20-dev liburing-dev
  libgtest-dev libgmock-dev
  # test peers: the FTP server with TLS, certificates, privilege dropping
  python3 python3-pyftpdlib python3-openssl python3-cryptography openssl util-linux procps
  # the service: systemd-analyze checks the generated unit (systemd need not run), groupadd
  systemd passwd
  # the desktop's end-to-end tests and screenshots: an X server, input, the clipboard, X queries,
  # and a window manager for the tests of what it does (frames, placement)
  xvfb xdotool xclip x11-utils openbox
)
bench_pkgs=(libbenchmark-dev inotify-tools time findutils bc)
fuzz_pkgs=(clang libclang-rt-14-dev)
# make screenshots: the help pages rendered by a real browser (headless)
screenshot_pkgs=(chromium)
# make deb and make test-package: Debian's packaging tools, lintian, and the MIME and menu
# databases that the installed package registers with (through their triggers)
deb_pkgs=(debhelper dpkg-dev lintian git iproute2 shared-mime-info desktop-file-utils)

case "${1:-build}" in
  build) pkgs=("${build_pkgs[@]}") ;;
  bench) pkgs=("${build_pkgs[@]}" "${bench_pkgs[@]}") ;;
  fuzz) pkgs=("${build_pkgs[@]}" "${fuzz_pkgs[@]}") ;;
  screenshots) pkgs=("${build_pkgs[@]}" "${screenshot_pkgs[@]}") ;;
  deb) pkgs=("${build_pkgs[@]}" "${deb_pkgs[@]}") ;;
  all) pkgs=("${build_pkgs[@]}" "${bench_pkgs[@]}" "${fuzz_pkgs[@]}" "${screenshot_pkgs[@]}" "${deb_pkgs[@]}") ;;
  *) echo "usage: $0 [build|bench|fuzz|screenshots|deb|all]" >&2; exit 2 ;;
esac

missing=()
for p in "${pkgs[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing missing packages: ${missing[*]}"
sudo=""
[ "$(id -u)" -ne 0 ] && sudo="sudo"
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get -o DPkg::Lock::Timeout=600 update
$sudo apt-get -o DPkg::Lock::Timeout=600 install -y --no-install-recommends "${missing[@]}"
