#!/bin/sh
# Makes the Windows zip from a built tree into a folder of its own and
# checks what a user unpacks: exactly the three programs, the README for
# Windows users, the licence, the notices and the sample sheets with their
# own README, the texts with CR LF line ends throughout, the programs
# stripped, and READMEs that speak of the zip's files, not of a build.
# Usage: check_package.sh CPACK BUILD_DIR
set -eu
cpack=$1
build=$2
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
"$cpack" --config "$build/CPackConfig.cmake" -G ZIP -B "$out" >"$out/cpack.log" 2>&1 || { cat "$out/cpack.log"; exit 1; }
set -- "$out"/*.zip
[ -f "$1" ] || { echo "cpack made no zip"; cat "$out/cpack.log"; exit 1; }
zip=$1
mkdir "$out/unpacked"
(cd "$out/unpacked" && cmake -E tar xf "$zip")
top=$(basename "$zip" .zip)
cd "$out/unpacked/$top" || { echo "the zip has no folder $top"; exit 1; }
status=0
fail() { echo "$*"; status=1; }

expected="LICENSE.txt
README.txt
THIRD-PARTY-NOTICES.txt
examples/README.txt
examples/dejavu-sans-mono-10x10.bmp
examples/dejavu-sans-mono-16x16.bmp
gridview-sheet.exe
gridview.exe
gridvieww.exe"
listing=$(find . -type f | sed 's|^\./||' | LC_ALL=C sort)
[ "$listing" = "$expected" ] || fail "the zip holds
$listing
instead of
$expected"

for text in README.txt LICENSE.txt THIRD-PARTY-NOTICES.txt examples/README.txt; do
  [ -f "$text" ] || continue
  lines=$(tr -cd '\n' <"$text" | wc -c)
  crlf=$(grep -c "$(printf '\r')\$" "$text" || true)
  [ "$lines" -gt 0 ] && [ "$lines" -eq "$crlf" ] || fail "$text: $crlf of $lines lines end with CR LF"
done
for program in gridview.exe gridvieww.exe gridview-sheet.exe; do
  [ -f "$program" ] || continue
  [ "$(head -c 2 "$program")" = MZ ] || fail "$program is no Windows program"
  file "$program" | grep -q "stripped to external PDB\|, stripped\|(stripped" || [ "$(wc -c <"$program")" -lt 3000000 ] ||
    fail "$program is not stripped"
done
grep -q "gridvieww.exe" README.txt || fail "README.txt does not say what gridvieww.exe is for"
grep -q "ERRORLEVEL" README.txt || fail "README.txt does not say how cmd sees the status"
if grep -n "build/\|build-windows\|make_examples\|\.md\b" README.txt examples/README.txt; then
  fail "a README speaks of a build, not of the zip's files"
fi
grep -q "gridview-sheet" examples/README.txt || fail "examples/README.txt does not say how the sheets were made"
grep -q "Lucent\|winpthreads\|FreeType" THIRD-PARTY-NOTICES.txt || fail "THIRD-PARTY-NOTICES.txt names no linked part"

if [ "$status" -eq 0 ]; then
  echo "$(basename "$zip"):"
  (cd "$out" && unzip -l "$zip" 2>/dev/null || cmake -E tar tvf "$zip")
fi
exit "$status"
