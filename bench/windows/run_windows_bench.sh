#!/usr/bin/env bash
# The Windows figures: gridview.exe under Wine against a minimal Win32
# program showing the same page, each figure a median with its ratio to the
# floor's, measured in the same run (see wine_window_bench.cpp).
#
#   bench/windows/run_windows_bench.sh [ROUNDS]     (default 10)
#
# Builds gridview.exe in Release (WINDOWS_BENCH_BUILD, default
# build-windows-bench), the floor program with the same cross compiler and
# the Linux driver; makes a Wine prefix there once; starts one wineserver
# and desktop for the run and ends them after.
set -euo pipefail

root=$(cd "$(dirname "$0")/../.." && pwd)
build=${WINDOWS_BENCH_BUILD:-"$root/build-windows-bench"}
rounds=${1:-10}
"$root/scripts/install-deps.sh"

mkdir -p "$build"
log="$build/bench-build.log"
echo "Building gridview.exe, the floor and the driver in $build (Release; log in $log)"
if ! { cmake -S "$root/cmake/windows" -B "$build/windows" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF &&
       cmake --build "$build/windows" -j "$(nproc)" --target gridview &&
       x86_64-w64-mingw32-gcc-posix -O2 -Wall -Wextra -static -o "$build/page_floor_win32.exe" \
         "$root/bench/windows/page_floor_win32.c" -lgdi32 -luser32 &&
       cmake -S "$root/bench/windows" -B "$build/driver" &&
       cmake --build "$build/driver" -j "$(nproc)"; } >"$log" 2>&1; then
  tail -40 "$log" >&2
  exit 1
fi

export WINEPREFIX="$build/wine-prefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
unset DISPLAY
server="$root/tests/windows/wine_server.sh"
"$server" start "$build/wine-state"
trap '"$server" stop "$build/wine-state"' EXIT
echo "Command: $build/driver/wine_window_bench $build/windows/gridview.exe $build/page_floor_win32.exe $rounds"
"$build/driver/wine_window_bench" "$build/windows/gridview.exe" "$build/page_floor_win32.exe" "$rounds"
