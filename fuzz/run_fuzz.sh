#!/bin/sh
# Builds every fuzz target with clang and runs each for SECONDS.
#   fuzz/run_fuzz.sh SECONDS [libFuzzer options...]
# FUZZ_BUILD picks the build folder (default: build-fuzz at the top); inputs
# found go to <build>/fuzz/corpus/<target>, crashes to .../artifacts/<target>.
set -eu
seconds=${1:?usage: run_fuzz.sh SECONDS [libFuzzer options...]}
shift
root=$(cd "$(dirname "$0")/.." && pwd)
build=${FUZZ_BUILD:-$root/build-fuzz}

cmake -S "$root" -B "$build" -DGRIDVIEW_FUZZ=ON -DCMAKE_CXX_COMPILER=clang++ \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DGRIDVIEW_BENCH=OFF -DBUILD_TESTING=OFF >/dev/null
cmake --build "$build" --target fuzz_targets -j "${JOBS:-4}"

status=0
while read -r name; do
  [ -n "$name" ] || continue
  corpus=$build/fuzz/corpus/$name
  artifacts=$build/fuzz/artifacts/$name
  seeds=$build/fuzz/seeds/$name
  mkdir -p "$corpus" "$artifacts"
  [ -d "$seeds" ] || seeds=
  echo "== $name for ${seconds}s"
  "$build/fuzz/$name" -max_total_time="$seconds" -print_final_stats=1 \
    -artifact_prefix="$artifacts/" "$@" "$corpus" $seeds || status=1
done < "$build/fuzz/fuzz_targets.txt"
exit $status
