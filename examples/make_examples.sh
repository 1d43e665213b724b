#!/bin/sh
# Regenerates the sample sheets in this folder from DejaVu Sans Mono.
#
#   examples/make_examples.sh [path/to/gridview-sheet]
#
# The sheet maker defaults to build/gridview-sheet under the repository; the
# font to the Debian fonts-dejavu-core path, or $DEJAVU_SANS_MONO if set.
# The pixel sizes are the largest that leave every glyph whole in its cell.
set -eu

here=$(cd "$(dirname "$0")" && pwd)
sheetMaker=${1:-"$here/../build/gridview-sheet"}
font=${DEJAVU_SANS_MONO:-/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf}

if [ ! -x "$sheetMaker" ]; then
    echo "$0: no sheet maker at $sheetMaker; build the gridview-sheet target or pass its path" >&2
    exit 1
fi
if [ ! -f "$font" ]; then
    echo "$0: no font at $font (Debian package fonts-dejavu-core, or set DEJAVU_SANS_MONO)" >&2
    exit 1
fi

# Name, cell, pixel size. A warning about clipping fails the run: a sample
# sheet with cut glyphs is a broken sample.
while read -r name cell size; do
    warnings=$("$sheetMaker" --cell "$cell" "$font" "$size" "$here/$name.bmp" 2>&1 >/dev/null) || {
        echo "$warnings" >&2
        exit 1
    }
    if [ -n "$warnings" ]; then
        echo "$warnings" >&2
        exit 1
    fi
    echo "$name.bmp: $cell cells at $size px"
done <<'SHEETS'
dejavu-sans-mono-16x16 16x16 15
dejavu-sans-mono-10x10 10x10 10
SHEETS
