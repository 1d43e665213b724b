#!/usr/bin/env bash
# Builds the benchmarks in Release and runs them all, each figure a median
# beside its ratio to the reference measured in the same run, and each goal
# printed as met or MISSED:
#   window_bench       spawn to first exact frame, peak memory, idle cost and
#                      exit latency of gridview against page_floor (the page
#                      in plain C, bench/floor), page_floor_lazy (the same reading
#                      only the pixels the page draws) and feh, on 256x96,
#                      1024x384, 4096x1536 and 16384x6144 sheets, with how
#                      each grows per megapixel beside a memcpy;
#   cross_check.sh     the floors' and gridview's frame, exit and memory
#                      figures again, from their system calls under perf
#                      trace and from GNU time;
#   compositor_bench   the native Wayland window's first exact frame against
#                      wayland_floor under sway (screencopy, and the wire)
#                      and weston (the wire), as an unprivileged user;
#   draw_latency_bench how soon a drawing call shows in the window;
#   bmp_decode_bench   decode throughput against SDL's load and a memcpy;
#   page_draw_bench    the specimen page's draw against SDL's keyed blit;
#   wayland_first_frame the native Wayland window's first frame under weston,
#                      beside the native X11 one and SDL's Wayland driver;
#   desktop_first_frame the native Wayland window's first frame in sway, mutter
#                      and KWin sessions against each one's XWayland path;
#   run_windows_bench  gridview.exe under Wine against a minimal Win32 page;
#   run_web_bench      gridview in headless Chromium against a minimal
#                      hand-written page, and what each downloads.
#
#   bench/run_bench.sh [window_bench options, e.g. --rounds 3 --idle-runs 1]
#
# BENCH_BUILD overrides the build folder (default build-bench), BENCH_ROUNDS
# the compositor bench's rounds (21), CROSS_CHECK_RUNS the cross-check's (11).
# Ends with every goal in one table, from results/goals.csv.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${BENCH_BUILD:-"$root/build-bench"}
results="$build/bench-results"

mkdir -p "$build"
build_log="$build/bench-build.log"
echo "Building the benchmarks in $build (Release; log in $build_log)"
targets=(window_bench draw_latency_bench bmp_decode_bench page_draw_bench page_floor page_floor_lazy)
if ! { cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DGRIDVIEW_BENCH=ON -DBUILD_TESTING=ON &&
       cmake --build "$build" -j "$(nproc)" --target "${targets[@]}"; } >"$build_log" 2>&1; then
  tail -40 "$build_log" >&2
  exit 1
fi
# The benches a build may leave out (their tools or protocols missing).
known=$(cmake --build "$build" --target help 2>/dev/null)
for optional in wayland_first_frame desktop_first_frame compositor_bench; do
  grep -q "\.\.\. $optional\$" <<<"$known" || continue
  if ! cmake --build "$build" -j "$(nproc)" --target "$optional" >>"$build_log" 2>&1; then
    tail -40 "$build_log" >&2
    exit 1
  fi
done
mkdir -p "$results"
goals="$results/goals.csv"
: >"$goals"

section() { printf '\n==== %s\n' "$*"; }

section "Window figures: $build/bench/window/window_bench $*"
echo "load average before: $(cut -d' ' -f1-3 /proc/loadavg)"
"$build/bench/window/window_bench" --csv "$results/window.csv" --goals "$goals" "$@"
echo "load average after: $(cut -d' ' -f1-3 /proc/loadavg)"

# Right after, so the machine's load is what it was for the figures checked.
section "Cross-check: bench/window/cross_check.sh (perf trace, GNU time)"
echo "load average before: $(cut -d' ' -f1-3 /proc/loadavg)"
sheet_dir="$build/bench/window"
"$root/bench/window/cross_check.sh" "${CROSS_CHECK_RUNS:-11}" "$results/window.csv" "$build/bench/floor/page_floor" \
  "$build/bench/floor/page_floor_lazy" "$build/gridview" "256x96=$root/examples/dejavu-sans-mono-16x16.bmp" \
  "4096x1536=$sheet_dir/sheet-4096x1536.bmp" "16384x6144=$sheet_dir/sheet-16384x6144.bmp"

# sway will not run as root, so the compositor bench runs as a user of its
# own (made here when missing), which may read the build folder and the
# sheets and writes only to a folder of its own.
bench_user=gridview-bench
as_bench_user() {
  if [ "$(id -u)" -ne 0 ]; then
    "$@"
    return
  fi
  setpriv --reuid="$bench_user" --regid="$bench_user" --clear-groups env -i PATH=/usr/bin:/bin "$@"
}
if [ -x "$build/bench/wayland/compositor_bench" ]; then
  section "Wayland first frame under sway and weston: compositor_bench --rounds ${BENCH_ROUNDS:-21} (as $bench_user when root)"
  echo "load average before: $(cut -d' ' -f1-3 /proc/loadavg)"
  own=$(mktemp -d)
  if [ "$(id -u)" -eq 0 ]; then
    getent passwd "$bench_user" >/dev/null || useradd --system --no-create-home --shell /usr/sbin/nologin "$bench_user"
    chown "$bench_user:" "$own"
  fi
  if as_bench_user test -r "$sheet_dir/sheet-16384x6144.bmp" -a -x "$build/gridview"; then
    as_bench_user "$build/bench/wayland/compositor_bench" --rounds "${BENCH_ROUNDS:-21}" --goals "$own/goals.csv" \
      "256x96=$root/examples/dejavu-sans-mono-16x16.bmp" "1024x384=$sheet_dir/sheet-1024x384.bmp" \
      "4096x1536=$sheet_dir/sheet-4096x1536.bmp" "16384x6144=$sheet_dir/sheet-16384x6144.bmp" || true
    [ -f "$own/goals.csv" ] && cat "$own/goals.csv" >>"$goals"
  else
    echo "skipped: $bench_user cannot read $build (every folder above it must be readable by others)"
  fi
  rm -rf "$own"
  echo "load average after: $(cut -d' ' -f1-3 /proc/loadavg)"
else
  echo
  echo "compositor_bench was not built (no wlr-screencopy-unstable-v1.xml; scripts/install-deps.sh bench fetches it)"
fi

section "Draw to window: $build/bench/window/draw_latency_bench"
"$build/bench/window/draw_latency_bench"

# Google Benchmark's CSV: name,iterations,real_time,cpu_time,time_unit,...
# Prints the median real time of the names given, in the units reported.
median_of() {
  awk -F, -v want="\"$2_median\"" '$1 == want { print $3; exit }' "$1"
}

section "Decode throughput: $build/bench/bmp_decode_bench --benchmark_repetitions=5"
"$build/bench/bmp_decode_bench" --benchmark_repetitions=5 --benchmark_report_aggregates_only=true \
  --benchmark_out="$results/bmp_decode.csv" --benchmark_out_format=csv
# Goals: every form in at most half SDL's load and convert; the 24- and 32-bit
# forms, which are a copy with a shuffle, at memcpy speed (within 1.2x).
printf '\nDecode of a 4096x1536 sheet, medians of 5 (ms); ratio < 1 is faster than the reference\n'
printf '  %-18s %10s %10s %10s %10s  %-16s %s\n' form gridview SDL /SDL /memcpy "<= 0.5x SDL" "<= 1.2x memcpy"
memcpy_ms=$(median_of "$results/bmp_decode.csv" memcpy)
for form in $(awk -F, '$1 ~ /^"decode\/.*_median"$/ { gsub(/"|decode\/|_median/, "", $1); print $1 }' "$results/bmp_decode.csv"); do
  ours=$(median_of "$results/bmp_decode.csv" "decode/$form")
  sdl=$(median_of "$results/bmp_decode.csv" "sdl/$form")
  awk -v form="$form" -v ours="$ours" -v sdl="$sdl" -v copy="$memcpy_ms" 'BEGIN {
    copied = form == "bpp24" || form == "bpp32"
    printf "  %-18s %10.3f %10.3f %9.2fx %9.2fx  %-16s %s\n", form, ours, sdl, ours / sdl, ours / copy,
      ours / sdl <= 0.5 ? "met" : "MISSED", copied ? (ours / copy <= 1.2 ? "met" : "MISSED") : ""
  }'
done

section "Page draw: $build/bench/page_draw_bench --benchmark_repetitions=11 --benchmark_enable_random_interleaving=true"
"$build/bench/page_draw_bench" --benchmark_repetitions=11 --benchmark_enable_random_interleaving=true \
  --benchmark_report_aggregates_only=true \
  --benchmark_out="$results/page_draw.csv" --benchmark_out_format=csv
ours=$(median_of "$results/page_draw.csv" page/grid_font_draw_text)
sdl=$(median_of "$results/page_draw.csv" page/sdl_keyed_blit)
awk -v ours="$ours" -v sdl="$sdl" 'BEGIN {
  printf "\nSpecimen page draw, medians of 11 (ns per page)\n"
  printf "  GridFont::drawText        %12.0f\n  SDL keyed SDL_BlitSurface %12.0f\n", ours, sdl
  printf "  ratio %.2fx; target <= 0.70x: %s\n", ours / sdl, ours / sdl <= 0.7 ? "met" : "MISSED"
}'

# The native Wayland window against the native X11 one and SDL's Wayland
# driver, under weston, when the build has all three.
if [ -x "$build/bench/wayland/wayland_first_frame" ]; then
  section "Wayland first frame: $build/bench/wayland/wayland_first_frame 15"
  "$build/bench/wayland/wayland_first_frame" 15
fi

# Each desktop's native window against its XWayland path.
if [ -x "$build/bench/wayland/desktop_first_frame" ]; then
  section "Desktops' first frame: $build/bench/wayland/desktop_first_frame 15"
  "$build/bench/wayland/desktop_first_frame" 15
fi

# Windows figures when the cross compiler and Wine are there.
if command -v x86_64-w64-mingw32-g++-posix >/dev/null 2>&1 && command -v wine >/dev/null 2>&1; then
  section "Windows under Wine: bench/windows/run_windows_bench.sh 20"
  "$root/bench/windows/run_windows_bench.sh" 20
fi

# The browser build's first frame when Emscripten, Chromium and the browser
# tests' npm packages are there.
if command -v emcc >/dev/null 2>&1 && command -v chromium >/dev/null 2>&1 &&
   [ -d "$root/tests/web/node_modules/playwright-core" ]; then
  section "Browser: bench/web/run_web_bench.sh 20"
  "$root/bench/web/run_web_bench.sh" 20
fi

# Every goal judged above, in one table: the goal table's own rows first.
section "Every goal (from $goals; median [IQR] p90 against the reference's median)"
print_goals() {
  awk -F'"' -v group="$1" '{ what = $2; rest = substr($0, length($2) + 4); n = split(rest, f, ",")
    if (f[10] == group) printf "  %-62s %9.3f [%.3f-%.3f] p90 %9.3f  ref %9.3f  %6.2fx  %s %s\n", what, f[2], f[3], f[4], f[5], f[7], f[9], f[11], f[1] }' "$goals"
}
echo "The goal table's rows:"
print_goals table
echo "The same rules on the other sheets, and the goals the bench had before:"
print_goals also
printf '  %d of the table'"'"'s rows met, %d MISSED; %d others met, %d MISSED\n' "$(grep -c ',table,met$' "$goals" || true)" \
  "$(grep -c ',table,MISSED$' "$goals" || true)" "$(grep -c ',also,met$' "$goals" || true)" "$(grep -c ',also,MISSED$' "$goals" || true)"
echo "load average at the end: $(cut -d' ' -f1-3 /proc/loadavg)"
