#!/usr/bin/env bash
# Runs clang-tidy, with the project's .clang-tidy, over every project source
# in the build's compile_commands.json and fails on any warning.
# Usage: check_tidy.sh SOURCE_DIR BUILD_DIR [JOBS]
# Exits 77 (skipped) without clang-tidy or compile_commands.json.
set -euo pipefail
source_dir=$(cd "${1:?usage: check_tidy.sh SOURCE_DIR BUILD_DIR [JOBS]}" && pwd)
build_dir=$(cd "${2:?usage: check_tidy.sh SOURCE_DIR BUILD_DIR [JOBS]}" && pwd)
jobs=${3:-$(nproc)}

tidy=${CLANG_TIDY:-}
if [ -z "$tidy" ]; then
  for candidate in clang-tidy-14 clang-tidy; do
    if command -v "$candidate" >/dev/null; then tidy=$candidate; break; fi
  done
fi
if [ -z "$tidy" ] || ! command -v "$tidy" >/dev/null; then
  echo "skipped: clang-tidy is missing"
  exit 77
fi
if [ ! -f "$build_dir/compile_commands.json" ]; then
  echo "skipped: $build_dir has no compile_commands.json"
  exit 77
fi

# A source compiled for several targets is checked once; anything the build
# generates, or that lies outside the checkout, is not the project's to fix.
mapfile -t sources < <(sed -n 's/^ *"file": *"\(.*\)",\{0,1\}$/\1/p' "$build_dir/compile_commands.json" |
  awk -v src="$source_dir/" -v bld="$build_dir/" 'index($0, src) == 1 && index($0, bld) != 1' | sort -u)
if [ ${#sources[@]} -eq 0 ]; then
  echo "skipped: compile_commands.json lists no sources under $source_dir"
  exit 77
fi
echo "$("$tidy" --version | grep -i version | head -n 1), ${#sources[@]} sources, $jobs at a time"
if printf '%s\0' "${sources[@]}" |
  xargs -0 -n 1 -P "$jobs" "$tidy" -p "$build_dir" --quiet --warnings-as-errors='*' 2> >(grep -v ' warnings\? generated\.$' >&2); then
  echo "clang-tidy found nothing"
else
  echo "clang-tidy found the above"
  exit 1
fi
