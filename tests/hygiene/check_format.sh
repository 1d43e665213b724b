#!/usr/bin/env bash
# Fails when a tracked C++ file is not laid out as .clang-format says.
# Usage: check_format.sh SOURCE_DIR
# Exits 77 (skipped) without clang-format, git or a git checkout, and with a
# clang-format other than 14: each release lays some code out differently.
set -euo pipefail
source_dir=${1:?usage: check_format.sh SOURCE_DIR}

formatter=${CLANG_FORMAT:-}
if [ -z "$formatter" ]; then
  for candidate in clang-format-14 clang-format; do
    if command -v "$candidate" >/dev/null; then formatter=$candidate; break; fi
  done
fi
if [ -z "$formatter" ] || ! command -v "$formatter" >/dev/null || ! command -v git >/dev/null; then
  echo "skipped: clang-format or git is missing"
  exit 77
fi
version=$("$formatter" --version | sed -n 's/.*version \([0-9]*\).*/\1/p')
if [ "$version" != 14 ]; then
  echo "skipped: the layout is kept with clang-format 14, and $formatter is version ${version:-unknown}"
  exit 77
fi
cd "$source_dir"
if ! git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  echo "skipped: $source_dir is not a git checkout"
  exit 77
fi

# Files deleted but not yet committed are still listed; they have no layout.
git ls-files -z '*.cpp' '*.h' | while IFS= read -r -d '' file; do
  [ -e "$file" ] && printf '%s\0' "$file"
done | xargs -0 -r "$formatter" --dry-run -Werror || {
  echo "not laid out as .clang-format says; $formatter -i on the files above fixes that"
  exit 1
}
echo "every tracked C++ file follows .clang-format"
