#!/usr/bin/env bash
# Installs the Debian/Ubuntu packages gridview needs to build, test and run,
# skipping those already present. Runs apt-get as root, or through sudo.
set -euo pipefail

packages=(
  build-essential cmake pkg-config dpkg-dev file man-db
  libsdl2-dev libx11-dev libxext-dev libfreetype-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  xvfb x11-utils xdotool libxtst-dev
  libwayland-dev wayland-protocols libxkbcommon-dev xkb-data libdecor-0-dev libdecor-0-plugin-1-cairo
  weston libgl1-mesa-dri libegl-mesa0
  fonts-dejavu-core imagemagick
  clang-format clang-tidy
  lintian desktop-file-utils
  g++-mingw-w64-x86-64 wine wine64 googletest openbox
)
if [ "${1:-}" = "--with-fuzz" ]; then packages+=(clang libclang-rt-14-dev); fi

missing=()
for package in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" || missing+=("$package")
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing: ${missing[*]}"
as_root=()
[ "$(id -u)" -eq 0 ] || as_root=(sudo)
export DEBIAN_FRONTEND=noninteractive
"${as_root[@]}" apt-get update -qq
"${as_root[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
