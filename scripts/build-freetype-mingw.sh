#!/usr/bin/env bash
# Builds FreeType for 64-bit Windows from Debian's own source package, for
# gridview-sheet.exe, which links it statically. Debian packages no mingw
# FreeType, but its source package is the one the Linux build's libfreetype
# is made from: the same version (with Debian's patches) draws the same
# glyphs, so a sheet made on Windows matches the Linux build's byte for byte.
#
#   scripts/build-freetype-mingw.sh FOLDER TOOLCHAIN_FILE [JOBS]
#
# FOLDER keeps the source (FOLDER/source), the build and the result
# (FOLDER/install: include/freetype2, lib/libfreetype.a, and version, which
# names the source package it came from). A result that is there already is
# kept. The source is fetched with `apt-get source`, which needs deb-src
# entries (scripts/install-deps.sh test adds them) and dpkg-source
# (dpkg-dev); no root. FreeType is built without zlib (its own copy of
# inflate then reads .pcf.gz fonts), bzip2, libpng, Brotli and HarfBuzz,
# none of which Debian has for mingw either.
set -euo pipefail
folder=${1:?usage: build-freetype-mingw.sh FOLDER TOOLCHAIN_FILE [JOBS]}
toolchain=${2:?usage: build-freetype-mingw.sh FOLDER TOOLCHAIN_FILE [JOBS]}
jobs=${3:-$(nproc)}
install=$folder/install

if [ -f "$install/lib/libfreetype.a" ] && [ -f "$install/version" ]; then
  exit 0
fi

# The version the Linux build links, when it is installed; else the newest.
version=$(dpkg-query -W -f='${source:Version}\n' "libfreetype6:$(dpkg --print-architecture)" 2>/dev/null | head -n 1 || true)
mkdir -p "$folder/source"
cd "$folder/source"
rm -rf ./freetype-*/
fetched=no
if [ -n "$version" ] && apt-get source -qq "freetype=$version" >fetch.log 2>&1; then
  fetched=yes
elif apt-get source -qq freetype >fetch.log 2>&1; then
  echo "FreeType $version's source is not in the archive any more; building the newest instead" >&2
  fetched=yes
fi
if [ "$fetched" = no ]; then
  cat fetch.log >&2
  echo "apt-get source freetype failed: apt needs deb-src entries (scripts/install-deps.sh test adds them) and dpkg-dev" >&2
  exit 1
fi
source_dir=$(find "$folder/source" -mindepth 1 -maxdepth 1 -type d -name 'freetype-*' | head -n 1)
dsc=$(find "$folder/source" -mindepth 1 -maxdepth 1 -name 'freetype_*.dsc' | sort | tail -n 1)
[ -n "$source_dir" ] && [ -n "$dsc" ] || { echo "apt-get source left no FreeType source in $folder/source" >&2; exit 1; }

rm -rf "$folder/build" "$install"
cmake -S "$source_dir" -B "$folder/build" -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_INSTALL_PREFIX="$install" -DBUILD_SHARED_LIBS=OFF \
  -DFT_DISABLE_ZLIB=TRUE -DFT_DISABLE_BZIP2=TRUE -DFT_DISABLE_PNG=TRUE \
  -DFT_DISABLE_HARFBUZZ=TRUE -DFT_DISABLE_BROTLI=TRUE >"$folder/configure.log" 2>&1 ||
  { cat "$folder/configure.log" >&2; exit 1; }
cmake --build "$folder/build" -j "$jobs" >"$folder/build.log" 2>&1 || { tail -50 "$folder/build.log" >&2; exit 1; }
cmake --install "$folder/build" >"$folder/install.log" 2>&1 || { cat "$folder/install.log" >&2; exit 1; }
# Where the licence texts the Windows package ships come from.
cp "$source_dir/docs/FTL.TXT" "$source_dir/docs/GPLv2.TXT" "$install/"
sed -n 's/^Version: //p' "$dsc" | head -n 1 >"$install/version"
echo "FreeType $(cat "$install/version") built for Windows in $install"
