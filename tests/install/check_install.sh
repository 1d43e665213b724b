#!/usr/bin/env bash
# Checks what a user gets: the installed tree, the manual pages and the
# Debian package. Each mode works in a temporary folder of its own and leaves
# the machine as it was (the package is installed only into a root of the
# test's own).
#
#   check_install.sh layout  CMAKE BUILD_DIR SOURCE_DIR VERSION
#   check_install.sh manpages SOURCE_DIR VERSION SHEET_MAKER
#   check_install.sh package CPACK BUILD_DIR SOURCE_DIR VERSION none|relro|bindnow
#   check_install.sh lintian CPACK BUILD_DIR
#   check_install.sh desktop SOURCE_DIR
set -uo pipefail

failures=0
fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}
pass() { echo "ok: $*"; }

scratch=$(mktemp -d "${TMPDIR:-/tmp}/gridview-install.XXXXXX") || exit 1
trap 'rm -rf "$scratch"' EXIT

# Only the two programs, the viewer's back-end modules, their pages, the desktop
# entry, the package's notes and the samples: anything more (a test
# program, a header) is a packaging fault.
installedFiles=(
    bin/gridview
    bin/gridview-sheet
    lib/gridview/gridview-x11.so
    lib/gridview/gridview-wayland.so
    lib/gridview/gridview-sdl.so
    share/man/man1/gridview.1.gz
    share/man/man1/gridview-sheet.1.gz
    share/applications/gridview.desktop
    share/doc/gridview/copyright
    share/doc/gridview/changelog.gz
    share/gridview/dejavu-sans-mono-16x16.bmp
    share/gridview/dejavu-sans-mono-10x10.bmp
    share/gridview/README.md
)

# expectFileSet ROOT: the regular files under ROOT are exactly installedFiles.
expectFileSet() {
    local root=$1
    local expected actual
    expected=$(printf '%s\n' "${installedFiles[@]}" | sort)
    actual=$(cd "$root" && find . -type f -o -type l | sed 's|^\./||' | sort)
    if [ "$expected" = "$actual" ]; then
        pass "exactly the ${#installedFiles[@]} expected files under $root"
    else
        fail "installed files differ from the expected set:"
        diff <(echo "$expected") <(echo "$actual") >&2
    fi
}

# runCase NAME EXPECTED_STATUS EXPECTED_STDOUT DIR COMMAND...: runs COMMAND in
# DIR without any display, so nothing can open a window or wait on one.
runCase() {
    local name=$1 wantStatus=$2 wantOut=$3 dir=$4
    shift 4
    local out status
    out=$(cd "$dir" && env -u DISPLAY -u WAYLAND_DISPLAY -u XDG_RUNTIME_DIR \
        SDL_VIDEODRIVER=no-such-driver timeout 30 "$@" </dev/null 2>"$scratch/stderr")
    status=$?
    if [ "$status" = "$wantStatus" ] && [ "$out" = "$wantOut" ]; then
        pass "$name"
    else
        fail "$name: status $status (want $wantStatus), stdout '$out' (want '$wantOut'), stderr '$(cat "$scratch/stderr")'"
    fi
}

# checkViewerRuns PREFIX: the installed viewer starts, names itself as it was
# invoked, and finds every library it needs.
checkViewerRuns() {
    local prefix=$1
    local bin=$prefix/bin
    local sheet=$prefix/share/gridview/dejavu-sans-mono-16x16.bmp
    # name | status | stdout | folder | command...
    runCase "usage, absolute path" 0 "Usage: $bin/gridview INPUT_FONT.bmp" / "$bin/gridview"
    runCase "usage, relative path" 0 "Usage: ./gridview INPUT_FONT.bmp" "$bin" ./gridview
    runCase "usage, found on PATH" 0 "Usage: gridview INPUT_FONT.bmp" / env PATH="$bin:$PATH" gridview
    runCase "usage, empty argument" 0 "Usage: $bin/gridview INPUT_FONT.bmp" / "$bin/gridview" ""
    runCase "sample sheet without a display" 0 "" / "$bin/gridview" "$sheet"
    runCase "missing sheet" 1 "Error: Can not open file" / "$bin/gridview" "$prefix/no-such-sheet.bmp"
    local help
    help=$("$bin/gridview-sheet" --help)
    if [ $? -eq 0 ] && [[ $help == "Usage: $bin/gridview-sheet "* ]]; then
        pass "gridview-sheet --help"
    else
        fail "gridview-sheet --help printed '$help'"
    fi
}

# checkNotes SHARE_DIR SOURCE_DIR VERSION: the pages and the changelog are
# their sources under gzip -n9 (no name, no time: the same bytes every
# build), the changelog's latest entry is this version, and the copyright
# file and the desktop entry are installed unchanged.
checkNotes() {
    local shareDir=$1 sourceDir=$2 version=$3
    local source installed
    while read -r source installed; do
        if gzip -n9 -c "$sourceDir/$source" | cmp -s - "$shareDir/$installed"; then
            pass "$installed is $source under gzip -n9"
        else
            fail "$shareDir/$installed is not $source under gzip -n9, or is missing"
        fi
    done <<EOF
man/gridview.1 man/man1/gridview.1.gz
man/gridview-sheet.1 man/man1/gridview-sheet.1.gz
packaging/changelog doc/gridview/changelog.gz
EOF
    local logged
    logged=$(gzip -dc "$shareDir/doc/gridview/changelog.gz" | dpkg-parsechangelog -l - -S Version 2>&1)
    if [ "$logged" = "$version" ]; then
        pass "the changelog's latest entry is $version"
    else
        fail "the changelog's latest entry is '$logged', not $version"
    fi
    for installed in doc/gridview/copyright applications/gridview.desktop; do
        if cmp -s "$sourceDir/packaging/${installed##*/}" "$shareDir/$installed"; then
            pass "$installed installed unchanged"
        else
            fail "$shareDir/$installed differs from packaging/${installed##*/} or is missing"
        fi
    done
}

checkSamples() {
    local shareDir=$1 sourceDir=$2
    local name
    for name in dejavu-sans-mono-16x16.bmp dejavu-sans-mono-10x10.bmp README.md; do
        if cmp -s "$sourceDir/examples/$name" "$shareDir/$name"; then
            pass "$name installed unchanged"
        else
            fail "$shareDir/$name differs from examples/$name or is missing"
        fi
    done
}

layout() {
    local cmake=$1 buildDir=$2 sourceDir=$3 version=$4
    local prefix=$scratch/prefix
    if ! "$cmake" --install "$buildDir" --prefix "$prefix" >"$scratch/install.log" 2>&1; then
        cat "$scratch/install.log" >&2
        fail "cmake --install into $prefix"
        return
    fi
    pass "cmake --install into a folder of one's own"
    expectFileSet "$prefix"
    checkViewerRuns "$prefix"
    checkSamples "$prefix/share/gridview" "$sourceDir"
    checkNotes "$prefix/share" "$sourceDir" "$version"
    local page found
    for page in gridview gridview-sheet; do
        found=$(MANPATH="$prefix/share/man" man -w "$page" 2>&1)
        if [ "$found" = "$prefix/share/man/man1/$page.1.gz" ]; then
            pass "man finds $page(1) under the prefix"
        else
            fail "man -w $page gave '$found'"
        fi
    done
}

manpages() {
    local sourceDir=$1 version=$2 sheetMaker=$3
    local page width warnings
    for page in gridview gridview-sheet; do
        local file=$sourceDir/man/$page.1
        # Line breaking differs with the width, and so do its warnings.
        for width in 60 80 132; do
            warnings=$(MANWIDTH=$width man --warnings -l "$file" 2>&1 >/dev/null)
            if [ $? -eq 0 ] && [ -z "$warnings" ]; then
                pass "$page.1 at $width columns: no warnings"
            else
                fail "$page.1 at $width columns: $warnings"
            fi
        done
        if grep -q "^\.TH [^ ]* 1 [^ ]* \"gridview $version\"" "$file"; then
            pass "$page.1 is for version $version"
        else
            fail "$page.1's .TH line does not name gridview $version: $(grep '^\.TH' "$file")"
        fi
    done
    # Every option the sheet maker's help lists is in its manual page.
    local option
    for option in $("$sheetMaker" --help | grep -o -- '--[a-z]*' | sort -u); do
        if grep -qFw -- "${option//-/\\-}" "$sourceDir/man/gridview-sheet.1"; then
            pass "gridview-sheet.1 documents $option"
        else
            fail "gridview-sheet.1 does not document $option"
        fi
    done
}

# buildPackage CPACK BUILD_DIR [UMASK]: makes the .deb in a scratch folder of
# its own, under UMASK when given, and sets deb to its path; says why and
# returns 1 when that fails.
buildPackage() {
    local cpack=$1 buildDir=$2 mask=${3:-}
    local out=$scratch/package${mask:+-umask-$mask}
    local tool
    for tool in dpkg-deb dpkg-shlibdeps file; do
        if ! command -v "$tool" >/dev/null; then
            echo "$tool is missing (packages dpkg-dev and file)"
            exit 77
        fi
    done
    # With a Makefile build CPack first makes the preinstall target, which
    # rebuilds whatever is out of date: binaries that other tests may be
    # running at that moment. Naming a generator without that step makes
    # CPack go straight to the build's install script, prefix and stripping
    # as configured.
    if ! (if [ -n "$mask" ]; then umask "$mask"; fi
        "$cpack" --config "$buildDir/CPackConfig.cmake" -G DEB -B "$out" -D CPACK_CMAKE_GENERATOR=Ninja) \
        >"$scratch/cpack.log" 2>&1; then
        cat "$scratch/cpack.log" >&2
        fail "cpack -G DEB${mask:+ under umask $mask}"
        return 1
    fi
    local debs=("$out"/*.deb)
    if [ ${#debs[@]} -ne 1 ] || [ ! -f "${debs[0]}" ]; then
        fail "cpack made ${#debs[@]} .deb files"
        return 1
    fi
    deb=${debs[0]}
    pass "cpack -G DEB made $(basename "$deb")${mask:+ under umask $mask}"
}

# checkModes DEB WHAT: every entry of the package is root's, with the mode
# it must have: folders 0755, programs 0755, every other file 0644.
checkModes() {
    local deb=$1 what=$2
    local mode owner path want wrong=0
    while read -r mode owner _ _ _ path; do
        case $path in
        */) want=drwxr-xr-x ;;
        ./usr/bin/*) want=-rwxr-xr-x ;;
        *) want=-rw-r--r-- ;;
        esac
        if [ "$mode" != "$want" ] || [ "$owner" != root/root ]; then
            fail "$what: $path is $mode $owner, not $want root/root"
            wrong=1
        fi
    done < <(dpkg-deb -c "$deb")
    [ "$wrong" -eq 0 ] && pass "$what: every folder, program and file has its mode"
}

package() {
    local cpack=$1 buildDir=$2 sourceDir=$3 version=$4 hardening=$5
    local deb
    buildPackage "$cpack" "$buildDir" || return
    dpkg-deb -I "$deb"

    local field want got
    # field | expected value
    while IFS='|' read -r field want; do
        got=$(dpkg-deb -f "$deb" "$field")
        if [ "$got" = "$want" ]; then pass "$field: $got"; else fail "$field is '$got', not '$want'"; fi
    done <<EOF
Package|gridview
Version|$version
Section|graphics
Architecture|$(dpkg --print-architecture)
EOF
    local maintainer depends description
    maintainer=$(dpkg-deb -f "$deb" Maintainer)
    [[ $maintainer == *"<"*"@"*">" ]] && pass "Maintainer: $maintainer" || fail "Maintainer '$maintainer' has no address"
    description=$(dpkg-deb -f "$deb" Description)
    if [ "$(echo "$description" | wc -l)" -ge 3 ] && [ -n "$(echo "$description" | head -1)" ]; then
        pass "Description has a summary and a long text"
    else
        fail "Description is '$description'"
    fi
    depends=$(dpkg-deb -f "$deb" Depends)
    local library
    for library in libsdl2 libx11 libfreetype libc6; do
        if [[ ", $depends" == *", $library"* ]]; then pass "Depends names $library"; else fail "Depends '$depends' lacks $library"; fi
    done

    # Contents: the same files as the plain install, under /usr, root's.
    local listing
    listing=$(dpkg-deb -c "$deb")
    echo "$listing"
    local path
    for path in "${installedFiles[@]}"; do
        if ! echo "$listing" | grep -q " \./usr/$path$"; then fail "the package lacks /usr/$path"; fi
    done
    for path in bin/gridview bin/gridview-sheet; do
        if echo "$listing" | grep -q "^-rwxr-xr-x root/root .* \./usr/$path$"; then
            pass "/usr/$path is an executable of root's"
        else
            fail "/usr/$path is not -rwxr-xr-x root/root"
        fi
    done
    dpkg-deb -x "$deb" "$scratch/unpacked"
    expectFileSet "$scratch/unpacked/usr"
    checkViewerRuns "$scratch/unpacked/usr"
    checkSamples "$scratch/unpacked/usr/share/gridview" "$sourceDir"
    checkNotes "$scratch/unpacked/usr/share" "$sourceDir" "$version"
    # No maintainer scripts: the SDL module is private to gridview, so
    # ldconfig has nothing to do, and dpkg's triggers see to the desktop
    # and manual page databases.
    local scripts
    scripts=$(dpkg-deb --ctrl-tarfile "$deb" | tar -t | grep -E 'preinst|postinst|prerm|postrm')
    if [ -z "$scripts" ]; then pass "no maintainer scripts"; else fail "maintainer scripts in the package: $scripts"; fi
    checkHardening "$scratch/unpacked/usr" "$hardening"
    dpkgInstallAndRemove "$deb"
    checkModes "$deb" "the package"

    # The builder's umask changes no mode: not 0000, which would let anyone
    # put a module in /usr/lib/gridview, nor 077, which would keep everyone
    # but root from loading one.
    local mask
    for mask in 0000 0077; do
        buildPackage "$cpack" "$buildDir" "$mask" || continue
        checkModes "$deb" "the package built under umask $mask"
    done
    installedFolderModes "$deb"
}

# installedFolderModes DEB: dpkg puts the package's folders in place as 0755.
installedFolderModes() {
    local deb=$1
    local root=$scratch/mode-root
    mkdir -p "$root/var/lib/dpkg/info" "$root/var/lib/dpkg/updates"
    : >"$root/var/lib/dpkg/status"
    if ! dpkg --root="$root" --force-depends --force-script-chrootless -i "$deb" >"$scratch/dpkg.log" 2>&1; then
        cat "$scratch/dpkg.log" >&2
        fail "dpkg -i of $(basename "$deb")"
        return
    fi
    local modes
    modes=$(find "$root/usr" -type d -printf '%m %P\n' | grep -v '^755 ')
    if [ -z "$modes" ]; then
        pass "installed, every folder is 0755 (/usr/lib/gridview: $(stat -c %a "$root/usr/lib/gridview"))"
    else
        fail "installed folders not 0755: $modes"
    fi
}

# checkHardening ROOT none|relro|bindnow: the binaries carry what Debian's
# hardening flags give: a stack protector, read-only relocations, bind-now
# when asked for, and fortified calls where the compiler could check one.
checkHardening() {
    local root=$1 hardening=$2
    [ "$hardening" = none ] && return
    local binary
    for binary in bin/gridview bin/gridview-sheet lib/gridview/gridview-x11.so lib/gridview/gridview-wayland.so \
        lib/gridview/gridview-sdl.so; do
        local headers dynamic symbols
        headers=$(readelf -lW "$root/$binary")
        dynamic=$(readelf -dW "$root/$binary")
        symbols=$(readelf --dyn-syms -W "$root/$binary")
        if echo "$headers" | grep -q GNU_RELRO; then pass "$binary: RELRO"; else fail "$binary has no RELRO"; fi
        if echo "$symbols" | grep -q __stack_chk_fail; then
            pass "$binary: stack protector"
        else
            fail "$binary has no stack protector"
        fi
        if [ "$hardening" = bindnow ]; then
            if echo "$dynamic" | grep -qE 'FLAGS.*(BIND_NOW| NOW)'; then
                pass "$binary: bind-now"
            else
                fail "$binary is not linked with bind-now"
            fi
        fi
    done
    local sheetMakerSymbols
    sheetMakerSymbols=$(readelf --dyn-syms -W "$root/bin/gridview-sheet")
    if echo "$sheetMakerSymbols" | grep -qE '__[a-z]+_chk@'; then
        pass "bin/gridview-sheet: fortified calls"
    else
        fail "bin/gridview-sheet calls no fortified function"
    fi
}

# dpkgInstallAndRemove DEB: dpkg installs the package into a root of its
# own (its database empty, so Depends cannot be met there and is forced),
# puts exactly the expected files there, and takes every one away again on
# purge.
dpkgInstallAndRemove() {
    local deb=$1
    local root=$scratch/dpkg-root
    mkdir -p "$root/var/lib/dpkg/info" "$root/var/lib/dpkg/updates"
    : >"$root/var/lib/dpkg/status"
    if dpkg --root="$root" --force-depends --force-script-chrootless -i "$deb" >"$scratch/dpkg.log" 2>&1; then
        pass "dpkg -i into a root of its own"
    else
        cat "$scratch/dpkg.log" >&2
        fail "dpkg -i"
        return
    fi
    expectFileSet "$root/usr"
    if dpkg --root="$root" --purge gridview >"$scratch/dpkg.log" 2>&1; then
        pass "dpkg --purge"
    else
        cat "$scratch/dpkg.log" >&2
        fail "dpkg --purge"
    fi
    local left
    left=$(find "$root" -path "$root/var" -prune -o -print | grep -v "^$root$")
    if [ -z "$left" ]; then pass "nothing left after the purge"; else fail "left after the purge: $left"; fi
}

# lintian on the package, built under the test's umask, 0000 and 077: any
# error or warning fails; infos are shown.
lintianCheck() {
    local cpack=$1 buildDir=$2
    local deb mask
    if ! command -v lintian >/dev/null; then
        echo "lintian is missing (package lintian)"
        exit 77
    fi
    for mask in "" 0000 0077; do
        buildPackage "$cpack" "$buildDir" "$mask" || continue
        local report status
        report=$(lintian --display-info --fail-on error,warning "$deb" 2>&1)
        status=$?
        echo "$report"
        if [ $status -eq 0 ] && ! echo "$report" | grep -qE '^[EW]: '; then
            pass "lintian${mask:+, built under umask $mask}: no error and no warning"
        else
            fail "lintian found errors or warnings${mask:+, built under umask $mask} (status $status)"
        fi
    done
}

# desktop-file-validate on the desktop entry, and the fields that make a
# file manager offer gridview for a BMP file.
desktop() {
    local sourceDir=$1
    local entry=$sourceDir/packaging/gridview.desktop
    if ! command -v desktop-file-validate >/dev/null; then
        echo "desktop-file-validate is missing (package desktop-file-utils)"
        exit 77
    fi
    local problems
    if problems=$(desktop-file-validate "$entry" 2>&1) && [ -z "$problems" ]; then
        pass "desktop-file-validate: no complaint"
    else
        fail "desktop-file-validate: $problems"
    fi
    local key want got
    while IFS='|' read -r key want; do
        got=$(sed -n "s/^$key=//p" "$entry")
        if [ "$got" = "$want" ]; then pass "$key=$got"; else fail "$key is '$got', not '$want'"; fi
    done <<EOF
Type|Application
Exec|gridview %f
MimeType|image/bmp;image/x-bmp;
Categories|Graphics;Viewer;
EOF
}

mode=${1:-}
shift || true
case $mode in
layout | manpages | package | desktop) "$mode" "$@" ;;
lintian) lintianCheck "$@" ;;
*)
    echo "usage: $0 layout|manpages|package|lintian|desktop ARGUMENTS..." >&2
    exit 2
    ;;
esac
[ "$failures" -eq 0 ] || {
    echo "$failures check(s) failed" >&2
    exit 1
}
