#!/bin/sh
# Runs a Windows program under Wine: CTest's emulator for the cross-built
# tests. Through the 64-bit loader where there is one of its own: Debian's
# wine would start a 64-bit program through the 32-bit loader and a
# start.exe in between once wine32 is installed.
for loader in "$(command -v wine64)" /usr/lib/wine/wine64; do
  if [ -n "$loader" ] && [ -x "$loader" ]; then exec "$loader" "$@"; fi
done
exec wine "$@"
