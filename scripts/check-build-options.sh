#!/usr/bin/env bash
# Builds gridview with each documented option that leaves a part out, so
# none of them rots unseen: each window back end left out in turn, all of
# them at once (the core and the console alone), the sheet maker left out,
# and the fuzz targets (with clang). No tests run; each build must succeed.
#   scripts/check-build-options.sh    (OPTIONS_BUILD: folder, default build-options)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
builds=${OPTIONS_BUILD:-$root/build-options}
jobs=${JOBS:-$(nproc)}
"$root/scripts/install-deps.sh" fuzz

variants=(
  "without-x11:-DGRIDVIEW_X11=OFF"
  "without-wayland:-DGRIDVIEW_WAYLAND=OFF"
  "without-sdl:-DGRIDVIEW_SDL=OFF"
  "without-window-back-ends:-DGRIDVIEW_X11=OFF -DGRIDVIEW_WAYLAND=OFF -DGRIDVIEW_SDL=OFF"
  "without-sheet-maker:-DGRIDVIEW_SHEET_MAKER=OFF"
  "fuzz:-DGRIDVIEW_FUZZ=ON -DCMAKE_CXX_COMPILER=clang++"
)
failed=0
for variant in "${variants[@]}"; do
  name=${variant%%:*}
  read -r -a options <<<"${variant#*:}"
  build=$builds/$name
  log=$build.log
  mkdir -p "$builds"
  target=()
  [ "$name" = fuzz ] && target=(--target fuzz_targets)
  if cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=OFF "${options[@]}" >"$log" 2>&1 &&
     cmake --build "$build" -j "$jobs" "${target[@]}" >>"$log" 2>&1; then
    echo "builds: $name (${options[*]})"
  else
    echo "FAILS:  $name (${options[*]}); the last lines of $log:"
    tail -n 20 "$log"
    failed=1
  fi
done
exit $failed
