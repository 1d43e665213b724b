#!/usr/bin/env bash
# Fails when the floor asks for any shared library but libX11 and libc: a C++
# runtime, libm or a thread library loaded and relocated at start would raise
# the floor the viewer is measured against.
# Usage: check_needed.sh PAGE_FLOOR
set -euo pipefail
needed=$(readelf -d "${1:?usage: check_needed.sh PAGE_FLOOR}" | sed -n 's/.*(NEEDED).*\[\(.*\)\]$/\1/p' | sort | xargs)
if [ "$needed" != "libX11.so.6 libc.so.6" ]; then
  echo "$(basename "$1") needs: $needed"
  exit 1
fi
echo "$(basename "$1") needs $needed and nothing else"
