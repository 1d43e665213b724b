#!/usr/bin/env bash
# Fails when a floor asks for any shared library but the ones named: a C++
# runtime, libm or a thread library loaded and relocated at start would raise
# the floor the viewer is measured against.
# Usage: check_needed.sh FLOOR "LIBRARY..."   (the sonames, sorted, space-separated)
set -euo pipefail
floor=${1:?usage: check_needed.sh FLOOR \"LIBRARY...\"}
want=${2:?usage: check_needed.sh FLOOR \"LIBRARY...\"}
needed=$(readelf -d "$floor" | sed -n 's/.*(NEEDED).*\[\(.*\)\]$/\1/p' | LC_ALL=C sort | xargs)
if [ "$needed" != "$want" ]; then
  echo "$(basename "$floor") needs: $needed (only $want may be)"
  exit 1
fi
echo "$(basename "$floor") needs $needed and nothing else"
