#!/bin/sh
# Makes the Windows zip from a built tree into a folder of its own and
# checks that it holds what a user unpacks: the program, the README and the
# sample sheets with their licence.
# Usage: check_package.sh CPACK BUILD_DIR
set -eu
cpack=$1
build=$2
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
"$cpack" --config "$build/CPackConfig.cmake" -G ZIP -B "$out" >"$out/cpack.log" 2>&1 || { cat "$out/cpack.log"; exit 1; }
set -- "$out"/*.zip
[ -f "$1" ] || { echo "cpack made no zip"; cat "$out/cpack.log"; exit 1; }
listing=$(cd "$out" && cmake -E tar tf "$1")
status=0
for entry in gridview.exe README.md examples/dejavu-sans-mono-16x16.bmp examples/dejavu-sans-mono-10x10.bmp \
  examples/README.md; do
  echo "$listing" | grep -q "^[^/]*/$entry\$" || { echo "the zip has no $entry"; status=1; }
done
[ "$status" -eq 0 ] && echo "$(basename "$1"):" && echo "$listing"
exit "$status"
