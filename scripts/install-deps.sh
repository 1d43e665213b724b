#!/usr/bin/env bash
# Installs the Debian/Ubuntu packages a task needs, skipping those already
# present:
#   scripts/install-deps.sh run     build the viewer and show a sheet (make run)
#   scripts/install-deps.sh test    build and run every test (make test)
#   scripts/install-deps.sh fuzz    the libFuzzer targets (make fuzz)
#   scripts/install-deps.sh bench   the benchmarks (make bench)
# Each group includes the ones before it where it needs them. Runs apt-get
# as root, or through sudo; with neither it prints the command to run and
# stops.
#
# The test group also makes two changes to apt's set-up, each once: the
# i386 architecture (Wine runs the 32-bit NSIS installer only with
# wine32:i386), and source entries (deb-src) for the main component of the
# archives already in use, from which the Windows build takes FreeType's
# source package (scripts/build-freetype-mingw.sh).
set -euo pipefail

# What building gridview and showing a page needs: the compiler, CMake and
# the libraries of the three Linux window back ends.
run_packages=(
  g++ make cmake pkg-config
  libx11-dev
  libwayland-dev wayland-protocols libxkbcommon-dev libdecor-0-dev libdecor-0-plugin-1-cairo
  libsdl2-dev
)
# Everything the tests use: GoogleTest, the sheet maker's FreeType, real X
# servers and compositors, the package checks, the style checks, and the
# Windows cross build with Wine, and the browser build with Chromium to test
# it in (and playwright-core from npm to drive it, tests/web/package.json).
test_packages=(
  "${run_packages[@]}"
  dpkg-dev file man-db
  libxext-dev libfreetype-dev
  libgtest-dev libgmock-dev googletest
  xvfb x11-utils xdotool libxtst-dev xkb-data x11-xkb-utils x11-xserver-utils
  weston libgl1-mesa-dri libegl-mesa0
  sway grim wtype mutter kwin-wayland kwin-style-breeze xwayland dbus
  fonts-dejavu-core imagemagick
  clang-format clang-tidy
  lintian desktop-file-utils
  g++-mingw-w64-x86-64 wine wine64 wine32:i386 openbox
  nsis icoutils python3
  emscripten chromium chromium-driver
)
# npm fetches the browser tests' one package; Debian's where the machine has
# none of its own.
command -v npm >/dev/null 2>&1 || test_packages+=(npm)
fuzz_packages=("${run_packages[@]}" clang libclang-rt-14-dev)
# The benches add feh and sway to measure against, perf and GNU time to check
# the figures a second way, and grim's source for the screencopy protocol
# (see install_screencopy_protocol).
bench_packages=("${test_packages[@]}" libbenchmark-dev feh linux-perf time sway)

group=${1:-test}
case "$group" in
run) packages=("${run_packages[@]}") ;;
test) packages=("${test_packages[@]}") ;;
fuzz) packages=("${fuzz_packages[@]}") ;;
bench) packages=("${bench_packages[@]}") ;;
*)
  echo "usage: scripts/install-deps.sh run|test|fuzz|bench" >&2
  exit 2
  ;;
esac

# The wlr-screencopy protocol's XML, which the compositor bench's client is
# generated from: no binary package ships it, grim's source package does.
# Put under /usr/local/share/wlr-protocols, where CMake looks for it.
screencopy_xml=/usr/local/share/wlr-protocols/unstable/wlr-screencopy-unstable-v1.xml
install_screencopy_protocol() {
  [ -f "$screencopy_xml" ] || [ -f /usr/share/wlr-protocols/unstable/wlr-screencopy-unstable-v1.xml ] && return 0
  local folder
  folder=$(mktemp -d)
  chmod 755 "$folder"
  if (cd "$folder" && "${as_root[@]}" apt-get "${lock_wait[@]}" source --download-only -qq grim >/dev/null 2>&1) &&
    tar -xzf "$folder"/grim_*.orig.tar.gz -C "$folder" --wildcards '*/protocol/wlr-screencopy-unstable-v1.xml'; then
    "${as_root[@]}" install -D -m 644 "$folder"/grim-*/protocol/wlr-screencopy-unstable-v1.xml "$screencopy_xml"
  else
    echo "Could not fetch grim's source for the screencopy protocol (is a deb-src line in the apt sources?);" \
      "the compositor bench is left out" >&2
  fi
  "${as_root[@]}" rm -rf "$folder"
}

# The source entries apt needs for FreeType's source package: each entry
# (a line of a .list file, a stanza of a .sources file) that gives the main
# component's binary packages, copied with its options (Signed-By must be
# the same for both) as a deb-src entry for main alone.
sources_file=/etc/apt/sources.list.d/gridview-deb-src.sources
wanted_sources() {
  apt-get indextargets --format '$(SOURCESENTRY)' 'Target-Of: deb' 'Component: main' 'Identifier: Packages' |
    sort -u | while IFS=: read -r file line; do
    case "$file" in
    *.sources)
      # apt counts the stanzas of such a file, not its lines.
      awk -v stanza="$line" 'BEGIN { RS = ""; FS = "\n" } NR == stanza {
        for (i = 1; i <= NF; i++) {
          if ($i ~ /^Types:/) print "Types: deb-src"
          else if ($i ~ /^Components:/) print "Components: main"
          else print $i
        } }' "$file"
      ;;
    *)
      # One line: deb [options] URI SUITE COMPONENT...
      sed -n "${line}p" "$file" | awk '{
        options = ""; i = 2
        if ($2 ~ /^\[/) { while (i <= NF) { options = options " " $i; if ($i ~ /\]$/) break; i++ } i++ }
        uri = $i; suite = $(i + 1)
        sub(/^ \[/, "", options); sub(/\]$/, "", options)
        print "Types: deb-src"; print "URIs: " uri; print "Suites: " suite; print "Components: main"
        n = split(options, option, " ")
        for (j = 1; j <= n; j++) { split(option[j], pair, "="); if (pair[1] == "signed-by") print "Signed-By: " pair[2] }
      }'
      ;;
    esac
    echo
  done
}
apt_setup=()
if [ "$group" = test ] || [ "$group" = bench ]; then
  # Read whole first: grep -q ending early would fail the pipe (pipefail).
  grep -qx i386 <<<"$(dpkg --print-foreign-architectures)" || apt_setup+=(i386)
  grep -q '^Package: freetype' <<<"$(apt-cache showsrc freetype 2>/dev/null)" || apt_setup+=(deb-src)
fi


# The browser tests' npm packages, as tests/web/package-lock.json pins them,
# with the machine's own node and npm; without npm the browser tests are
# skipped. playwright-core drives the Chromium installed above and
# downloads no browser of its own.
install_web_test_modules() {
  local web_tests
  web_tests="$(cd "$(dirname "$0")/.." && pwd)/tests/web"
  command -v npm >/dev/null 2>&1 || return 0
  local installed="$web_tests/node_modules/.package-lock.json"
  if [ -f "$installed" ] && [ "$installed" -nt "$web_tests/package-lock.json" ]; then return 0; fi
  echo "Installing the browser tests' npm packages in $web_tests (npm ci)"
  # A registry out of reach costs the browser tests, not everything else.
  if ! (cd "$web_tests" && npm ci --no-audit --no-fund --loglevel=error); then
    echo "npm ci failed in $web_tests: the browser tests will be skipped" >&2
    rm -rf "$web_tests/node_modules"
  fi
}
missing=()
for package in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" || missing+=("$package")
done
lock_wait=(-o DPkg::Lock::Timeout=900)
if [ ${#missing[@]} -eq 0 ] && [ ${#apt_setup[@]} -eq 0 ]; then
  if [ "$group" = test ] || [ "$group" = bench ]; then install_web_test_modules; fi
  as_root=()
  [ "$(id -u)" -eq 0 ] || as_root=(sudo -n)
  if [ "$group" = bench ]; then install_screencopy_protocol; fi
  exit 0
fi

command_line="apt-get install -y --no-install-recommends ${missing[*]}"
as_root=()
if [ "$(id -u)" -ne 0 ]; then
  # sudo only where it can ask for a password, or needs none.
  if command -v sudo >/dev/null 2>&1 && { [ -t 0 ] || sudo -n true 2>/dev/null; }; then
    as_root=(sudo)
  else
    echo "gridview needs these packages for '$group', and installing them takes root (and sudo is not there, or cannot ask for a password):" >&2
    for change in "${apt_setup[@]}"; do
      case "$change" in
      i386) echo "    dpkg --add-architecture i386" >&2 ;;
      deb-src) echo "    (the entries below into $sources_file)" >&2 && wanted_sources | sed 's/^/        /' >&2 ;;
      esac
    done
    echo "    apt-get update && $command_line" >&2
    echo "Run that as root, then run this again." >&2
    exit 1
  fi
fi

export DEBIAN_FRONTEND=noninteractive
for change in "${apt_setup[@]}"; do
  case "$change" in
  i386)
    echo "Adding the i386 architecture, for wine32:i386"
    "${as_root[@]}" dpkg --add-architecture i386
    ;;
  deb-src)
    echo "Adding source entries for the archives in use to $sources_file"
    wanted_sources | "${as_root[@]}" tee "$sources_file" >/dev/null
    ;;
  esac
done
# Another install may hold the package database for a while; wait for it.
"${as_root[@]}" apt-get "${lock_wait[@]}" update -qq
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing for '$group' (${#missing[@]} packages): $command_line"
  "${as_root[@]}" apt-get "${lock_wait[@]}" install -y -qq --no-install-recommends "${missing[@]}"
fi
if [ "$group" = test ] || [ "$group" = bench ]; then install_web_test_modules; fi
if [ "$group" = bench ]; then install_screencopy_protocol; fi
