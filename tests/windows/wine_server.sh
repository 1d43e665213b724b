#!/bin/sh
# start: makes the Wine prefix $WINEPREFIX if it is not there yet (about ten
# seconds, once per build folder), then starts a wineserver that stays up
# between programs, and one program to bring up its helper processes.
# stop: ends that wineserver and everything of the prefix still running.
# Wine's output goes to /dev/null: a wineserver that inherited the caller's
# standard error would hold it open, and CTest would wait for it.
set -eu
: "${WINEPREFIX:?WINEPREFIX must name the prefix}"
case "${1:-}" in
start)
  mkdir -p "$WINEPREFIX"
  wineserver -p60 >/dev/null 2>&1 </dev/null
  wine cmd /c exit >/dev/null 2>&1 </dev/null
  ;;
stop)
  wineserver -k >/dev/null 2>&1 </dev/null || true
  ;;
*)
  echo "usage: wine_server.sh start|stop" >&2
  exit 2
  ;;
esac
