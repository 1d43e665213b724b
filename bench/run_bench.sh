#!/usr/bin/env bash
# Builds the benchmarks in Release and runs them all, each figure a median
# beside its ratio to the reference measured in the same run, and each goal
# printed as met or MISSED:
#   window_bench       spawn to first exact frame, peak memory, idle cost and
#                      exit latency of gridview against page_floor (the page
#                      in plain C, bench/floor) and feh;
#   cross_check.sh     the floor's and gridview's frame and exit figures again,
#                      from their system calls under perf trace;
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
# BENCH_BUILD overrides the build folder (default build-bench).
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${BENCH_BUILD:-"$root/build-bench"}
results="$build/bench-results"

# feh is what the window figures are set against and perf what checks them;
# nothing else needs either, so they come here rather than with the packages
# every build needs.
missing=()
command -v feh >/dev/null 2>&1 || missing+=(feh)
command -v perf >/dev/null 2>&1 || missing+=(linux-perf)
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing ${missing[*]} for the window bench"
  as_root=()
  [ "$(id -u)" -eq 0 ] || as_root=(sudo)
  export DEBIAN_FRONTEND=noninteractive
  "${as_root[@]}" apt-get update -qq
  "${as_root[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

mkdir -p "$build"
build_log="$build/bench-build.log"
echo "Building the benchmarks in $build (Release; log in $build_log)"
if ! { cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DGRIDVIEW_BENCH=ON -DBUILD_TESTING=ON &&
       cmake --build "$build" -j "$(nproc)" --target window_bench draw_latency_bench bmp_decode_bench page_draw_bench &&
       { [ ! -f "$build/bench/wayland/Makefile" ] ||
         cmake --build "$build" -j "$(nproc)" --target wayland_first_frame desktop_first_frame; }; } >"$build_log" 2>&1; then
  tail -40 "$build_log" >&2
  exit 1
fi
mkdir -p "$results"

section() { printf '\n==== %s\n' "$*"; }

section "Window figures: $build/bench/window/window_bench $*"
echo "load average before: $(cut -d' ' -f1-3 /proc/loadavg)"
"$build/bench/window/window_bench" --csv "$results/window.csv" "$@"

# Right after, so the machine's load is what it was for the figures checked.
section "Cross-check: bench/window/cross_check.sh (perf trace)"
echo "load average before: $(cut -d' ' -f1-3 /proc/loadavg)"
"$root/bench/window/cross_check.sh" "$build/bench/floor/page_floor" "$build/gridview" \
  "$root/examples/dejavu-sans-mono-16x16.bmp" "$build/bench/window/sheet-4096x1536.bmp" 21 "$results/window.csv"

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
