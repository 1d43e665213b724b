#!/bin/sh
# Fails when the executable imports a DLL outside the list given.
# Usage: check_imports.sh OBJDUMP EXECUTABLE DLL...
set -eu
objdump=$1
executable=$2
shift 2
imports=$("$objdump" -p "$executable" | sed -n 's/^[[:space:]]*DLL Name: //p')
[ -n "$imports" ] || { echo "no imports found in $executable"; exit 1; }
status=0
for dll in $imports; do
  allowed=no
  for wanted in "$@"; do
    if [ "$(echo "$dll" | tr '[:upper:]' '[:lower:]')" = "$(echo "$wanted" | tr '[:upper:]' '[:lower:]')" ]; then allowed=yes; fi
  done
  if [ "$allowed" = no ]; then
    echo "$executable imports $dll"
    status=1
  fi
done
[ "$status" -eq 0 ] && echo "imports:" $imports
exit "$status"
