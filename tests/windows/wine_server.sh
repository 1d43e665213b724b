#!/bin/sh
# Usage: wine_server.sh start|stop STATE_FOLDER, with WINEPREFIX set.
#
# start: makes the Wine prefix if it is not there yet (several seconds, once
# per build folder), starts a wineserver that stays up between programs, and
# brings up the desktop on an Xvfb of its own, held by a Notepad, for the
# whole run. Wine gives every program of a prefix one desktop, and whoever
# starts it decides whether it has a display: started by a program without
# one, it lingers a few seconds during which no program can open a window.
# A desktop that has a display still lets each program use its own.
# stop: ends the wineserver, every program of the prefix and that Xvfb.
#
# Wine's output goes to /dev/null: a wineserver that inherited the caller's
# standard error would hold it open, and CTest would wait for it.
set -eu
: "${WINEPREFIX:?WINEPREFIX must name the prefix}"
state=${2:?usage: wine_server.sh start|stop STATE_FOLDER}

wait_for() {
  tries=0
  until "$@"; do
    tries=$((tries + 1))
    if [ "$tries" -ge 2400 ]; then return 1; fi
    sleep 0.05
  done
}

desktop_window_up() {
  [ -s "$state/display" ] &&
    xwininfo -display ":$(cat "$state/display")" -root -tree 2>/dev/null | grep -qi notepad
}

case "${1:-}" in
start)
  mkdir -p "$WINEPREFIX" "$state"
  # What a run that never got to its stop left of this build's prefix.
  wineserver -k >/dev/null 2>&1 </dev/null || true
  if [ -s "$state/xvfb.pid" ]; then kill "$(cat "$state/xvfb.pid")" 2>/dev/null || true; fi
  rm -f "$state/display" "$state/xvfb.pid"
  Xvfb -displayfd 3 -screen 0 800x600x24 -nolisten tcp 3>"$state/display" >/dev/null 2>&1 </dev/null &
  echo $! >"$state/xvfb.pid"
  wait_for test -s "$state/display" || { echo "the desktop's Xvfb did not start" >&2; exit 1; }
  # Even the prefix's first start brings up a desktop, so it gets the display too.
  export DISPLAY=":$(cat "$state/display")"
  wineserver -p60 >/dev/null 2>&1 </dev/null
  # A prefix made before wine32 was installed has no 32-bit half (syswow64),
  # and the launcher, which now starts every program through the 32-bit
  # loader, cannot start any program in it: the prefix is made again.
  if ! wine cmd /c exit >/dev/null 2>&1 </dev/null; then
    wineserver -k >/dev/null 2>&1 </dev/null || true
    rm -rf "$WINEPREFIX"
    mkdir -p "$WINEPREFIX"
    wineserver -p60 >/dev/null 2>&1 </dev/null
    wine cmd /c exit >/dev/null 2>&1 </dev/null || { echo "Wine cannot start a program in $WINEPREFIX" >&2; exit 1; }
  fi
  wine notepad >/dev/null 2>&1 </dev/null &
  wait_for desktop_window_up || { echo "the Wine desktop did not come up" >&2; exit 1; }
  ;;
stop)
  wineserver -k >/dev/null 2>&1 </dev/null || true
  if [ -s "$state/xvfb.pid" ]; then kill "$(cat "$state/xvfb.pid")" 2>/dev/null || true; fi
  rm -f "$state/xvfb.pid" "$state/display"
  ;;
*)
  echo "usage: wine_server.sh start|stop STATE_FOLDER" >&2
  exit 2
  ;;
esac
