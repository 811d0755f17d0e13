#!/usr/bin/env bash
# Installs every Debian package that building and testing Kestrova needs.
# Idempotent: it asks apt only for what is missing, and updates the package lists once, then.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config git
  libglib2.0-dev libgtk-3-dev libwebkit2gtk-4.1-dev
  libasio-dev nlohmann-json3-dev libfmt-dev
  libcurl4-openssl-dev libssl-dev libsodium-dev libarchive-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  xvfb xauth x11-utils xdotool imagemagick openssl minisign nodejs
  dbus-x11 at-spi2-core
  openbox wmctrl python3 python3-xlib
  libicu-dev xdg-utils desktop-file-utils
  clang-format
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if ((${#missing[@]})); then
  sudo_cmd=()
  [ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
  echo "setup: installing ${missing[*]}"
  "${sudo_cmd[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
