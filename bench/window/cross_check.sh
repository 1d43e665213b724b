#!/usr/bin/env bash
# The window bench's figures for the floor and the viewer, taken a second
# way: from inside the kernel with perf trace, which records the programs'
# system calls through tracepoints (no ptrace stop, so next to no cost to the
# program), instead of from the X server's side as window_bench sees it.
#
#   cross_check.sh RUNS WINDOW_BENCH_CSV FLOOR LAZY_FLOOR GRIDVIEW LABEL=SHEET...
#
# Each run starts one program under perf trace on a private Xvfb, presses q
# through xdotool 0.4 s after its window is mapped and reads from the trace, in ms from the end of
# the exec (sched_process_exec):
#   map sent       the end of the last write before the upload begins: for a
#                  program that maps its window and puts the page when the
#                  Expose comes, as the floor does, the write that asks for
#                  the map (none where there is no upload);
#   upload begins  the start of the first write of 64 KiB or more, i.e. of
#                  the page's pixels going over the socket (none for a put
#                  through MIT-SHM, whose request is small);
#   page sent      the end of the last write before the key: every request
#                  of the page is in the server's hands;
#   key to exit    from the end of the wait the key ended (the first poll of
#                  100 ms or more) to the process's end (sched_process_exit
#                  of the whole group).
# Peak memory is taken a second way too, in runs of its own: the maximum
# resident set the kernel kept for the process (wait4's ru_maxrss, through
# GNU time's %M), beside window_bench's VmHWM; time forks a small process, so
# unlike the bench's own posix_spawn no large parent's peak is folded in.
# Given window_bench's CSV (or "-"), its medians are printed beside these. They are
# not the same span: window_bench starts its clock before posix_spawn (the
# clone and the exec itself) and stops it when its fetch of the window first
# shows the exact page, which for a page put top to bottom is as soon as the
# last row with a glyph in it has arrived; rows below it are black already,
# so a put of the whole page is exact on screen before its last write. Its
# frame should lie between "upload begins" and "page sent"; its key figure
# begins before XTest and so adds the server's delivery of the key.
set -euo pipefail

usage="usage: cross_check.sh RUNS WINDOW_BENCH_CSV FLOOR LAZY_FLOOR GRIDVIEW LABEL=SHEET..."
runs=${1:?$usage}
csv=${2:?$usage}
[ "$csv" = - ] && csv=
declare -A labels=([floor]=page_floor [lazy]=page_floor_lazy [gridview]="gridview (X11)")
declare -A paths=([floor]=${3:?$usage} [lazy]=${4:?$usage} [gridview]=${5:?$usage})
shift 5
declare -A sheets=()
sheet_order=()
for sheet in "$@"; do
  sheets[${sheet%%=*}]=${sheet#*=}
  sheet_order+=("${sheet%%=*}")
done
[ ${#sheet_order[@]} -gt 0 ] || { echo "$usage" >&2; exit 2; }
programs=(floor lazy gridview)

for tool in perf Xvfb xdotool /usr/bin/time; do
  if ! command -v "$tool" >/dev/null 2>&1; then
    echo "skipped: $tool is not installed"
    exit 0
  fi
done
if ! perf trace -e exit_group -o /dev/null -- true >/dev/null 2>&1; then
  echo "skipped: perf trace cannot trace here (it needs root or perf_event_paranoid <= -1, and tracefs)"
  exit 0
fi

work=$(mktemp -d)
server=
cleanup() {
  [ -n "$server" ] && kill "$server" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

exec {ready}<> <(:)
Xvfb -displayfd "$ready" -screen 0 1024x768x24 -nolisten tcp -wr >/dev/null 2>&1 &
server=$!
read -r -t 20 number <&"$ready" || { echo "skipped: Xvfb did not start"; exit 0; }
export DISPLAY=":$number"

# Once the program's window is up and its page has had time to arrive, q;
# then waits for the process given (killed if it has not ended in 10 s).
key_when_shown() {
  timeout 20 xdotool search --sync --onlyvisible --name '^(page_floor|page_floor_lazy|gridview)$' >/dev/null 2>&1 || true
  sleep 0.4
  xdotool key q
  for _ in $(seq 100); do kill -0 "$1" 2>/dev/null || break; sleep 0.1; done
  kill "$1" 2>/dev/null || true
  wait "$1" || true
}

# One program, one sheet: prints "MAP_SENT UPLOAD_BEGINS PAGE_SENT KEY_TO_EXIT" (ms) from its trace.
one_run() {
  local log="$work/trace.log"
  perf trace -e 'writev,write,sendmsg,poll,ppoll,sched:sched_process_exec,sched:sched_process_exit' \
    -o "$log" -- "$1" "$2" >/dev/null 2>&1 &
  local tracer=$!
  key_when_shown "$tracer"
  # Lines are "TIME ( DURATION ms): COMM/TID EVENT...", times in ms; a call cut
  # in two by another thread's events ends on a "[continued]: NAME()" line.
  awk '
    function duration() { return match($0, /\( *[0-9.]+ ms\)/) ? substr($0, RSTART + 1, RLENGTH - 5) + 0 : 0 }
    /sched:sched_process_exec\(/ && exec == "" { exec = $1 }
    /sched:sched_process_exit\(/ && /group_dead: 1/ { ended = $1 }
    / (writev|write|sendmsg)\(|\[continued\]: (writev|write|sendmsg)\(\)/ {
      if ($NF + 0 >= 65536 && upload == "") { upload = $1; mapped = count ? writes[count] : "" }
      writes[++count] = $1 + duration()
    }
    / p?poll\(|\[continued\]: p?poll\(\)/ { d = duration(); if (d >= 100 && key == "") key = $1 + d }
    END {
      if (exec == "" || key == "" || ended == "") { print "- - - -"; exit }
      sent = ""
      for (i = 1; i <= count; ++i) if (writes[i] < key - 50 && (sent == "" || writes[i] > sent)) sent = writes[i]
      if (sent == "") { print "- - - -"; exit }
      printf "%s %s %.3f %.3f\n", mapped == "" ? "-" : sprintf("%.3f", mapped - exec),
        upload == "" ? "-" : sprintf("%.3f", upload - exec), sent - exec, ended - key
    }' "$log"
}

# One program, one sheet, under GNU time: prints its peak resident set in MiB.
memory_run() {
  local log="$work/time.log"
  /usr/bin/time -f %M -o "$log" "$1" "$2" >/dev/null 2>&1 &
  local timer=$!
  key_when_shown "$timer"
  awk '{ printf "%.3f\n", $1 / 1024 }' "$log"
}

# Median, quartiles and extremes of the numbers on standard input.
stats() {
  sort -n | awk '
    { v[++n] = $1 }
    function q(at,   p, b) { p = at * (n - 1) + 1; b = int(p); return v[b] + (b < n ? (v[b + 1] - v[b]) * (p - b) : 0) }
    END { if (n == 0) print "- - - - - 0"; else printf "%.3f %.3f %.3f %.3f %.3f %d\n", q(0.5), q(0.25), q(0.75), v[1], v[n], n }'
}

# window_bench's median of a measure, from its CSV.
bench_median() {
  [ -n "$csv" ] && [ -f "$csv" ] || { echo "-"; return; }
  awk -F, -v measure="$1" -v sheet="$2" -v program="$3" \
    '$1 == measure && $2 == sheet && $3 == program { printf "%.3f", $4; found = 1 } END { if (!found) print "-" }' "$csv"
}

echo "perf trace on Xvfb $DISPLAY, $runs runs of each program on each sheet, then $runs under GNU time"
for run in $(seq "$runs"); do
  for sheet in "${sheet_order[@]}"; do
    order=("${programs[@]:run%3}" "${programs[@]:0:run%3}")
    for program in "${order[@]}"; do
      read -r mapped upload sent exit_ms < <(one_run "${paths[$program]}" "${sheets[$sheet]}")
      [ "$mapped" != - ] && echo "$mapped" >>"$work/mapped-$program-$sheet"
      [ "$upload" != - ] && echo "$upload" >>"$work/upload-$program-$sheet"
      [ "$sent" != - ] && echo "$sent" >>"$work/sent-$program-$sheet"
      [ "$exit_ms" != - ] && echo "$exit_ms" >>"$work/exit-$program-$sheet"
    done
  done
  printf .
done
for run in $(seq "$runs"); do
  for sheet in "${sheet_order[@]}"; do
    order=("${programs[@]:run%3}" "${programs[@]:0:run%3}")
    for program in "${order[@]}"; do
      memory=$(memory_run "${paths[$program]}" "${sheets[$sheet]}")
      [ -n "$memory" ] && echo "$memory" >>"$work/memory-$program-$sheet"
    done
  done
  printf .
done
echo

print_table() {
  local kind=$1 measure=$2
  printf '  %-10s %-15s %9s %9s %9s %9s %9s %3s %14s\n' sheet program median q1 q3 min max n window_bench
  for sheet in "${sheet_order[@]}"; do
    for program in "${programs[@]}"; do
      read -r median q1 q3 low high n < <(stats <"$work/$kind-$program-$sheet" 2>/dev/null || echo "- - - - - 0")
      printf '  %-10s %-15s %9s %9s %9s %9s %9s %3s %14s\n' "$sheet" "${labels[$program]}" "$median" "$q1" "$q3" \
        "$low" "$high" "$n" "$(bench_median "$measure" "$sheet" "${labels[$program]}")"
    done
  done
}

for kind in mapped upload sent exit memory; do
  for program in "${programs[@]}"; do
    for sheet in "${sheet_order[@]}"; do touch "$work/$kind-$program-$sheet"; done
  done
done
echo
echo "Exec to map sent (ms), perf trace; beside window_bench's spawn to window mapped"
print_table mapped mapped
echo
echo "Exec to upload begins (ms), perf trace; beside window_bench's spawn to first exact frame"
print_table upload first_frame
echo
echo "Exec to page sent (ms), perf trace; beside window_bench's spawn to first exact frame"
print_table sent first_frame
echo
echo "Key seen to process ended (ms), perf trace; beside window_bench's key (XTest) to exit"
print_table exit key_to_exit
echo
echo "Peak resident set (MiB), GNU time's %M (wait4 ru_maxrss); beside window_bench's VmHWM"
print_table memory peak_memory
