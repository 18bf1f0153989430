#!/usr/bin/env bash
# make test-package: the Debian package as an operator meets it. Builds it with "make deb" in a
# fresh clone of this repository (what is committed: uncommitted changes are not in it), runs
# lintian, and then, in a private mount, PID and network namespace whose /usr, /etc, /var and /opt
# are overlays on memory (so neither this machine's files nor its package database change):
# installs it with apt-get, checks what it set up, installs and starts the service with the
# built-in manager (systemd does not run there), upgrades to the same version rebuilt, removes it
# while the service runs and purges it, and checks that nothing of it is left.
# Needs root (mounts and apt-get); run as another user it asks sudo.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
work=$root/build-deb/test-package

# The checks inside the namespace: scripts/test-package.sh --inside <work> <version> <arch>.
inside() {
  local work=$1 version=$2 arch=$3
  local first=$work/first rebuilt=$work/rebuilt ns=$work/ns
  local program=/usr/lib/tolvane/tolvane unit=/etc/tolvane/TolvaneService.service
  local svcdoc="/var/lib/tolvane/Tolvane Service/service.tvx"
  local passed=0 failed=0

  mkdir -p "$ns"
  mount -t tmpfs -o mode=0700 tolvane-test "$ns"
  for d in usr etc var opt; do
    mkdir -p "$ns/$d/upper" "$ns/$d/work"
    mount -t overlay overlay -o "lowerdir=/$d,upperdir=$ns/$d/upper,workdir=$ns/$d/work" "/$d"
  done
  # An empty /run: no systemd is seen (the built-in manager serves) and /run/tolvane is private.
  mount -t tmpfs -o mode=0755 tolvane-run /run
  mkdir -p /run/lock
  ip link set lo up
  mkdir -m 0700 "$ns/home" "$ns/tmp" "$ns/apt-home" "$ns/apt-tmp"
  export HOME=$ns/home TMPDIR=$ns/tmp DEBIAN_FRONTEND=noninteractive
  export PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin
  unset TEMP LOCALAPPDATA APPDATA XDG_RUNTIME_DIR XDG_DATA_HOME XDG_CONFIG_HOME PUBLIC ALLUSERSPROFILE \
    TOLVANE_SERVICE_ROOT TOLVANE_SERVICE_MANAGER DISPLAY WAYLAND_DISPLAY

  ok() {
    passed=$((passed + 1))
    echo "ok      $1"
  }
  bad() {
    failed=$((failed + 1))
    echo "FAILED  $1" >&2
  }
  check() {
    local what=$1
    shift
    if "$@"; then ok "$what"; else bad "$what"; fi
  }
  # apt-get with its output kept in a log shown only when it fails.
  apt() {
    local log=$work/apt.log
    if HOME=$ns/apt-home TMPDIR=$ns/apt-tmp \
      apt-get -o Dpkg::Use-Pty=0 -y --no-install-recommends "$@" >"$log" 2>&1; then
      return 0
    fi
    sed 's/^/    /' "$log" >&2
    return 1
  }
  # A process that still runs (a zombie has ended).
  alive() { [ -n "$1" ] && [ -r "/proc/$1/stat" ] && ! grep -q '^[0-9]* (.*) [ZX] ' "/proc/$1/stat"; }
  service_pid() { cut -d' ' -f1 /run/tolvane/TolvaneService.pid 2>/dev/null || true; }
  status_is() {
    local want_code=$1 want_text=$2 text code=0
    text=$(tolvane /svc /status 2>&1) || code=$?
    [ "$code" = "$want_code" ] && [ "$text" = "$want_text" ] ||
      { echo "    /svc /status: exit $code, \"$text\"" >&2; return 1; }
  }
  home_is_private() { [ "$(stat -c '%U:%G %a' /var/lib/tolvane 2>/dev/null)" = "root:tolvane 2770" ]; }
  installed_state() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null || true; }
  # Everything in the overlaid folders but the package manager's own records and caches, and the
  # backups the group tools keep of /etc/group and /etc/gshadow.
  snapshot() {
    find /usr /etc /var /opt /run \( -path /var/lib/dpkg -o -path /var/lib/apt -o -path /var/cache \
      -o -path /var/log -o -path /var/tmp \) -prune -o -print |
      grep -Ev '^/etc/(group|gshadow|passwd|shadow|subuid|subgid)-$' | LC_ALL=C sort
  }

  # A clean start inside the overlay, whatever this machine has of an earlier installation.
  if installed_state tolvane | grep -q installed; then dpkg --purge tolvane-dbgsym tolvane >/dev/null 2>&1 || true; fi
  if getent group tolvane >/dev/null; then groupdel tolvane; fi
  rm -rf /var/lib/tolvane /etc/tolvane /opt/tolvane /usr/local/bin/tolvane \
    /etc/systemd/system/TolvaneService.service /etc/systemd/system/multi-user.target.wants/TolvaneService.service
  snapshot >"$ns/before.txt"

  # --- Install -----------------------------------------------------------------------------------
  local deb=tolvane_${version}_${arch}.deb dbg=tolvane-dbgsym_${version}_${arch}.deb
  if ! apt install "$first/$deb" "$first/$dbg"; then
    bad "apt-get install ./$deb"
    echo "0 passed, 1 failed"
    return 1
  fi
  ok "apt-get install ./$deb ./$dbg"
  check "tolvane on PATH is /usr/bin/tolvane, a link to $program" \
    test "$(command -v tolvane)" = /usr/bin/tolvane -a "$(readlink -f /usr/bin/tolvane)" = "$program"
  check "tolvane /console --help" bash -c 'tolvane /console --help | grep -q "^Usage: tolvane /console"'
  local shown
  shown=$(tolvane --version) || true
  check "tolvane --version (\"$shown\") names the package's version" \
    test -n "${shown#Tolvane }" -a "${version#"${shown#Tolvane }"}" != "$version"
  local gid
  gid=$(getent group tolvane | cut -d: -f3) || true
  check "the group tolvane, a system group" test -n "$gid" -a "${gid:-1000}" -lt 1000
  check "/var/lib/tolvane is root:tolvane 2770" home_is_private
  check "/svc /status before /install: exit 4, Not installed" status_is 4 "Not installed"
  check "desktop entry valid" desktop-file-validate /usr/share/applications/tolvane.desktop
  check "*.tvx registered as application/x-tolvane-settings" \
    grep -qx '[0-9]*:application/x-tolvane-settings:\*\.tvx' /usr/share/mime/globs2
  check "the menu entry opens application/x-tolvane-settings" \
    grep -qx 'application/x-tolvane-settings=tolvane.desktop;' /usr/share/applications/mimeinfo.cache
  check "icons in hicolor" test -f /usr/share/icons/hicolor/scalable/apps/tolvane.svg \
    -a -f /usr/share/icons/hicolor/scalable/mimetypes/application-x-tolvane-settings.svg
  check "manual page tolvane(1)" test -f /usr/share/man/man1/tolvane.1.gz
  check "dependencies computed from the libraries; pkexec and xdg-utils recommended" bash -c \
    "dpkg-query -W -f='\${Depends}' tolvane | grep -q 'libqt6core6 (>= ' &&
     dpkg-query -W -f='\${Recommends}' tolvane | grep -q 'pkexec.*xdg-utils'"
  check "no unit of the package's own" \
    bash -c '! dpkg -L tolvane | grep -q "systemd/system/\|\.service$"'
  local id
  id=$(readelf -n "$program" | sed -n 's/.*Build ID: *//p') || true
  check "program stripped, its debug information in tolvane-dbgsym" \
    bash -c "! readelf -S '$program' | grep -q '\.debug_info' && test -f /usr/lib/debug/.build-id/${id:0:2}/${id:2}.debug"

  # --- The service -------------------------------------------------------------------------------
  mkdir -p "$ns/watched"
  sed -e "s|@INBOX@|$ns/watched|" -e "s|@INSTALL@|/usr/lib/tolvane/|" \
    /usr/lib/tolvane/examples/inbox-example.tvx.in >"$HOME/watch.tvx"
  check "/svc /install /F=watch.tvx (built-in manager)" \
    bash -c "tolvane /svc /install '/F=$HOME/watch.tvx' | grep -q 'Service installed successfully (built-in back end)'"
  check "the unit runs $program" grep -qx "ExecStart=$program /svc" "$unit"
  check "the unit is skipped while the program is missing" grep -qx "ConditionFileIsExecutable=$program" "$unit"
  check "the unit restarts a failed service" grep -qx "Restart=on-failure" "$unit"
  check "the unit reloads by SIGHUP" grep -qx 'ExecReload=/bin/kill -HUP $MAINPID' "$unit"
  check "the service's temporary folder is root's alone (0700)" \
    bash -c '[ "$(stat -c "%U %a" /var/lib/tolvane/tmp)" = "root 700" ]'
  check "the document became the service's" cmp -s "$HOME/watch.tvx" "$svcdoc"
  check "/svc /status: exit 3, Installed, stopped" status_is 3 "Installed, stopped"
  check "/svc /start" tolvane /svc /start
  check "/svc /status: exit 0, Installed, running" status_is 0 "Installed, running"

  # --- Upgrade: the same version rebuilt ---------------------------------------------------------
  local before_pid after_pid
  before_pid=$(service_pid)
  cp -p "$svcdoc" "$ns/service.tvx.before" || true
  if apt install --reinstall "$rebuilt/$deb" "$rebuilt/$dbg"; then
    ok "upgrade to the rebuilt $deb"
  else
    bad "upgrade to the rebuilt $deb"
  fi
  check "upgrade keeps /var/lib/tolvane root:tolvane 2770" home_is_private
  check "upgrade keeps the service's document" cmp -s "$ns/service.tvx.before" "$svcdoc"
  check "upgrade keeps the service's store" test -f "/var/lib/tolvane/Tolvane Service/TolvaneSvc.conf"
  check "upgrade keeps the unit" grep -qx "ExecStart=$program /svc" "$unit"
  after_pid=$(service_pid)
  check "upgrade restarted the running service on the new program" \
    bash -c "[ -n '$after_pid' ] && [ '$after_pid' != '$before_pid' ] && ! kill -0 '$before_pid' 2>/dev/null &&
      [ \"\$(readlink /proc/$after_pid/exe)\" = '$program' ]"
  check "/svc /status after the upgrade: exit 0" status_is 0 "Installed, running"
  check "/svc /uninstall" bash -c 'tolvane /svc /uninstall | grep -q "Service uninstalled successfully"'
  check "/svc /uninstall stopped the service" bash -c "! kill -0 '$after_pid' 2>/dev/null"
  check "/svc /status after /uninstall: exit 4" status_is 4 "Not installed"
  check "/svc /uninstall removed the unit, kept the document" test ! -e "$unit" -a -f "$svcdoc"

  # --- Remove while the service runs, then purge -------------------------------------------------
  tolvane /svc /install /silent >/dev/null && tolvane /svc /start >/dev/null 2>&1 || true
  local running_pid
  running_pid=$(service_pid)
  check "the service runs again before the removal" alive "$running_pid"
  if apt remove tolvane; then ok "apt-get remove tolvane"; else bad "apt-get remove tolvane"; fi
  check "remove stopped the running service first" bash -c "! kill -0 '$running_pid' 2>/dev/null ||
    grep -q ') Z ' /proc/$running_pid/stat"
  check "remove keeps /var/lib/tolvane, the document and the unit" \
    test -f "$svcdoc" -a -f "$unit" -a -d /var/lib/tolvane
  check "remove keeps the group" bash -c "getent group tolvane >/dev/null"
  check "remove leaves the package's configuration only" test "$(installed_state tolvane)" = "deinstall ok config-files"
  if apt purge tolvane; then ok "apt-get purge tolvane"; else bad "apt-get purge tolvane"; fi
  check "purge removed the group" bash -c '! getent group tolvane'
  check "purge removed /var/lib/tolvane, /etc/tolvane, /run/tolvane" \
    test ! -e /var/lib/tolvane -a ! -e /etc/tolvane -a ! -e /run/tolvane
  check "dpkg no longer knows tolvane" bash -c "! dpkg-query -W -f='\${Status}' tolvane 2>/dev/null | grep -q ok"
  check "the maintainer scripts left nothing in root's home or temporary folder" \
    test -z "$(ls -A "$ns/apt-home" "$ns/apt-tmp" | grep -v ':$' | grep .)"
  snapshot >"$ns/after.txt"
  if diff "$ns/before.txt" "$ns/after.txt" >"$ns/left.txt"; then
    ok "nothing of the package is left in /usr, /etc, /var, /opt, /run"
  else
    bad "files left behind or lost (< lost, > left):"
    sed 's/^/    /' "$ns/left.txt" >&2
  fi

  echo "test-package: $passed passed, $failed failed"
  [ "$failed" -eq 0 ]
}

if [ "${1:-}" = "--inside" ]; then
  shift
  inside "$@"
  exit
fi

if [ "$(id -u)" -ne 0 ]; then
  exec sudo "$0" "$@"
fi
start=$(date +%s)
scripts/install-deps.sh deb
if [ -n "$(git status --porcelain --untracked-files=no)" ]; then
  echo "Note: the package is built from what is committed; uncommitted changes are not in it." >&2
fi

# A fresh clone, always at the same path (so that a second run finds ccache's results).
rm -rf "$work"
mkdir -p "$work"
git clone -q --no-hardlinks "$root" "$work/clone"
echo "Building the package in a fresh clone (make deb; the log is in $work/build.log)"
if ! (cd "$work/clone" && make deb) >"$work/build.log" 2>&1; then
  tail -40 "$work/build.log" >&2
  echo "make deb failed in the fresh clone" >&2
  exit 1
fi
version=$(cd "$work/clone" && dpkg-parsechangelog -S Version)
arch=$(dpkg-architecture -qDEB_HOST_ARCH)
mkdir -p "$work/first" "$work/rebuilt"
cp "$work/clone/build-deb/"*_"$version"_"$arch".deb "$work/first/"
cp "$work/clone/build-deb/tolvane_${version}_${arch}.changes" "$work/first/"

echo "lintian (errors and warnings fail; each one kept is overridden in debian/ with its reason)"
lintian_ok=1
lintian --fail-on error,warning --display-info "$work/clone/build-deb/tolvane_${version}_${arch}.changes" \
  >"$work/lintian.txt" 2>&1 || lintian_ok=0
grep -v '^running with root privileges is not recommended' "$work/lintian.txt" || true

echo "Packaging the same version once more (the upgrade's package)"
if ! (cd "$work/clone" && scripts/build-deb.sh --no-clean) >"$work/rebuild.log" 2>&1; then
  tail -40 "$work/rebuild.log" >&2
  echo "the second build failed" >&2
  exit 1
fi
cp "$work/clone/build-deb/"*_"$version"_"$arch".deb "$work/rebuilt/"

# The machine's own view before and after: the namespace must leave it as it was.
machine_state() {
  dpkg-query -W -f='${Status}\n' tolvane tolvane-dbgsym 2>&1 || true
  getent group tolvane || true
  ls -d /var/lib/tolvane /etc/tolvane /run/tolvane /usr/bin/tolvane /usr/lib/tolvane 2>&1 || true
}
machine_state >"$work/machine-before.txt"
inside_ok=1
unshare --mount --pid --net --fork --mount-proc --propagation private \
  "$root/scripts/test-package.sh" --inside "$work" "$version" "$arch" || inside_ok=0
machine_state >"$work/machine-after.txt"
machine_ok=1
if ! diff "$work/machine-before.txt" "$work/machine-after.txt" >&2; then
  echo "FAILED  this machine was changed by the test (above)" >&2
  machine_ok=0
fi

echo "make test-package took $(($(date +%s) - start)) s"
if [ "$lintian_ok" -eq 1 ] && [ "$inside_ok" -eq 1 ] && [ "$machine_ok" -eq 1 ]; then
  echo "make test-package: the package passed"
else
  [ "$lintian_ok" -eq 1 ] || echo "lintian reported errors or warnings (above)" >&2
  exit 1
fi
