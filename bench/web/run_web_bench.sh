#!/usr/bin/env bash
# gridview in headless Chromium against a minimal hand-written page, in the
# same run: navigation start to the first exact frame (put on the canvas;
# and, in further rounds under Chromium's trace, presented on the screen),
# where the time went, and the gzipped size of what each page downloads
# (bench/web/first_frame.mjs).
#   bench/web/run_web_bench.sh [ROUNDS [TRACED_ROUNDS]]
# Builds the site and the browser tests' fixtures first (make web-test's
# tree, WEB_TREE, default build-web-tree; the site in WEB_BUILD, default
# build-web).
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
site=${WEB_BUILD:-"$root/build-web"}
tree=${WEB_TREE:-"$root/build-web-tree"}
rounds=${1:-20}
traced_rounds=${2:-10}

log="$tree/web-bench-build.log"
mkdir -p "$tree"
if ! { cmake -S "$root/cmake/web" -B "$tree" -DCMAKE_BUILD_TYPE=Release -DGRIDVIEW_WEB_SITE="$site" &&
       cmake --build "$tree" -j "$(( $(nproc) < 8 ? $(nproc) : 8 ))" &&
       ctest --test-dir "$tree" -R '^web_fixtures$' --output-on-failure; } >"$log" 2>&1; then
  tail -40 "$log" >&2
  exit 1
fi
GRIDVIEW_WEB_SITE="$site" GRIDVIEW_WEB_FIXTURES="$tree/tests/fixtures" \
  GRIDVIEW_NODE_MODULES="$root/tests/web/node_modules" \
  node "$root/bench/web/first_frame.mjs" "$rounds" "$traced_rounds"
