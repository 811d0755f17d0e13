#!/usr/bin/env bash
# Installs every Debian package that building and testing Kestrova needs, as root or through sudo.
# Idempotent: it asks apt only for what is missing, and updates the package lists once, then. The
# package manager's output goes to $log_dir/setup.log; the terminal gets one line per step.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/steps.sh

packages=(
  build-essential cmake ninja-build pkg-config git
  libglib2.0-dev libgdk-pixbuf-2.0-dev libgtk-3-dev libwebkit2gtk-4.1-dev
  libasio-dev nlohmann-json3-dev libfmt-dev
  libsoup-3.0-dev libssl-dev libsodium-dev libarchive-dev zlib1g-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  xvfb xauth x11-utils xdotool imagemagick openssl minisign nodejs
  dbus-x11 at-spi2-core libx11-dev
  openbox wmctrl python3 python3-xlib
  libicu-dev xdg-utils desktop-file-utils
  librsvg2-bin appstream lintian
  clang-format clang-tidy-19
  clang-19 libclang-rt-19-dev llvm-19 lld-19
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
((${#missing[@]})) || exit 0

if [ "$(id -u)" -eq 0 ]; then
  as_root=()
elif command -v sudo >/dev/null && sudo -v; then
  as_root=(sudo)
else
  {
    echo "setup: these Debian packages are missing: ${missing[*]}"
    echo "setup: installing them needs root or sudo, and this user has neither. As root, run"
    echo "  apt-get update && apt-get install --no-install-recommends ${missing[*]}"
    echo "setup: or ask the machine's administrator to; then run this command again."
  } >&2
  exit 1
fi

log=$log_dir/setup.log
mkdir -p "$log_dir"
: >"$log"

# apt_get <arguments...>: apt-get as root with its output in the log. While another installation
# holds the package manager's locks, it waits for that one to end (up to 20 minutes) instead of
# failing: apt waits by itself for the dpkg lock only, not for the lock of its lists or archives.
apt_get() {
  local waited=0 status before
  while :; do
    before=$(wc -l <"$log")
    status=0
    "${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=1200 "$@" \
      >>"$log" 2>&1 || status=$?
    ((status != 0)) || return 0
    if tail -n +$((before + 1)) "$log" | grep -qE '^E: (Could not get lock|Unable to lock|Unable to acquire)' &&
      ((waited < 1200)); then
      ((waited > 0)) || step setup "another installation is using the package manager; waiting for it to end"
      sleep 5
      waited=$((waited + 5))
      continue
    fi
    failed setup "$log" "$status" "apt-get $*"
  done
}

step setup "updating the package lists (log: $log)"
apt_get update
# What the installation brings, dependencies included, as apt would fetch it now.
read -r count bytes < <(apt-get install --print-uris -qq --no-install-recommends "${missing[@]}" 2>/dev/null |
  awk '{ n++; s += $3 } END { print n + 0, s + 0 }')
step setup "downloading and installing ${#missing[@]} packages and their dependencies ($count to download, $((bytes / 1000000)) MB)"
apt_get install -y --no-install-recommends "${missing[@]}"
step setup "done"
