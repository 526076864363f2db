#!/usr/bin/env bash
# Checks what a Debian user gets: makes the .deb of a built tree with cpack (into a scratch
# folder), runs lintian on it (no error, no warning), desktop-file-validate and
# appstreamcli validate on the files it holds, and checks its contents: the file list, the
# manual page of each program, the icons' sizes, the firmware's images, the systemd user unit's
# command, the bridge beside its launch line, the changelog's version. Then `cmake --install`
# under another prefix (the unit follows it), and a release configuration, which must refuse
# placeholder addresses and name them.
# Usage: scripts/check-package.sh BUILD
set -euo pipefail
cd "$(dirname "$0")/.."
build=$(realpath "$1")
work=$(mktemp -d "${TMPDIR:-/tmp}/tachyra-package-XXXXXX")
trap 'rm -rf "$work"' EXIT
fail() {
  echo "check-package: $*" >&2
  exit 1
}

version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
metainfo_files=("$build"/packaging/*.metainfo.xml)
metainfo=usr/share/metainfo/$(basename "${metainfo_files[0]}")

# The package.
cpack --config "$build/CPackConfig.cmake" -B "$work/cpack" >"$work/cpack.log" 2>&1 ||
  { cat "$work/cpack.log" >&2; fail "cpack failed"; }
deb=$work/cpack/tachyra_${version}_amd64.deb
[ -f "$deb" ] || fail "cpack made no $(basename "$deb")"
lintian --fail-on error,warning --display-info "$deb" || fail "lintian finds errors or warnings"

# Every file the package holds, and nothing else.
expected=(
  usr/bin/tachyra usr/bin/tachyra-board usr/bin/tachyra-cli usr/bin/tachyra-flash
  usr/bin/tachyra-proton-run usr/bin/tachyra-sim
  usr/lib/systemd/user/tachyra.service usr/lib/tachyra/tachyra-bridge.exe
  usr/lib/tachyra/tachyra-menu-start
  usr/share/applications/tachyra.desktop
  usr/share/doc/tachyra/changelog.gz usr/share/doc/tachyra/copyright
  usr/share/icons/hicolor/{16x16,22x22,24x24,32x32,48x48,64x64,128x128,256x256}/apps/tachyra.png
  usr/share/icons/hicolor/scalable/apps/tachyra.svg
  usr/share/man/man1/{tachyra,tachyra-board,tachyra-bridge,tachyra-cli,tachyra-flash}.1.gz
  usr/share/man/man1/{tachyra-proton-run,tachyra-sim}.1.gz
  usr/share/tachyra/firmware/tachyra-dashboard-{1,2}module.hex
  usr/share/tachyra/firmware/tachyra-dashboard/{tachyra-dashboard.ino,dashboard.cpp,dashboard.h}
  usr/share/tachyra/firmware/tachyra-dashboard/{frame_input.cpp,frame_input.h,segments.cpp}
  usr/share/tachyra/firmware/tachyra-dashboard/{segments.h,tm1638.cpp,tm1638.h}
  "$metainfo"
)
dpkg-deb --fsys-tarfile "$deb" | tar -t | grep -v '/$' | sed 's|^\./||' | sort >"$work/contents"
printf '%s\n' "${expected[@]}" | sort >"$work/expected"
diff -u "$work/expected" "$work/contents" || fail "the package's files differ from the list (- missing, + unexpected)"

root=$work/root
dpkg-deb -x "$deb" "$root"
# desktop-file-validate exits 0 on hints (two main categories are one): any output fails.
desktop_report=$(desktop-file-validate "$root/usr/share/applications/tachyra.desktop" 2>&1) &&
  [ -z "$desktop_report" ] || fail "desktop-file-validate: $desktop_report"
appstreamcli validate --no-net --explain "$root/$metainfo" || fail "appstreamcli validate fails"
grep -q '<launchable type="desktop-id">tachyra.desktop</launchable>' "$root/$metainfo" ||
  fail "the AppStream metadata does not launch tachyra.desktop"

for program in tachyra tachyra-board tachyra-bridge tachyra-cli tachyra-flash tachyra-proton-run \
               tachyra-sim; do
  page=$root/usr/share/man/man1/$program.1.gz
  head=$(zcat "$page" | grep -m1 '^\.TH') || fail "$page has no title line"
  upper=$(tr '[:lower:]' '[:upper:]' <<<"$program")
  [[ "$head" == ".TH $upper \"1\" "* || "$head" == ".TH $upper 1 "* ]] || fail "$page: $head"
  [[ "$head" == *"$program $version"* ]] || fail "$page is not of version $version: $head"
  warnings=$(man --warnings -l "$page" 2>&1 >/dev/null) && [ -z "$warnings" ] ||
    fail "$page: $warnings"
done

for folder in "$root"/usr/share/icons/hicolor/*x*; do
  side=${folder##*/}
  side=${side%%x*}
  file "$folder/apps/tachyra.png" | grep -q "PNG image data, $side x $side," ||
    fail "$folder/apps/tachyra.png is not $side by $side: $(file -b "$folder/apps/tachyra.png")"
done
grep -q '<svg ' "$root/usr/share/icons/hicolor/scalable/apps/tachyra.svg" || fail "tachyra.svg is no SVG"

unit=$root/usr/lib/systemd/user/tachyra.service
grep -qx 'Exec=/usr/lib/tachyra/tachyra-menu-start' "$root/usr/share/applications/tachyra.desktop" ||
  fail "the menu entry does not start the window through its launcher"
[ -x "$root/usr/lib/tachyra/tachyra-menu-start" ] || fail "the menu entry's launcher is not in the package"
grep -qx 'ExecStart=/usr/bin/tachyra-cli --keep-going' "$unit" || fail "$unit: $(grep ExecStart "$unit")"
grep -qx 'WorkingDirectory=%E/tachyra' "$unit" || fail "$unit has another working directory"
[ -x "$root/usr/bin/tachyra-cli" ] || fail "the unit's program is not in the package"

# The firmware's images are Intel hex ending in its end record, and tachyra-flash needs avrdude.
for image in "$root"/usr/share/tachyra/firmware/*.hex; do
  tail -n 1 "$image" | tr -d '\r' | grep -qx ':00000001FF' || fail "$image is no whole Intel hex image"
done
dpkg-deb -f "$deb" Recommends | grep -qw avrdude || fail "the package does not recommend avrdude"

# The launch line finds the bridge beside itself, a Windows console program for Wine.
file -b "$root/usr/lib/tachyra/tachyra-bridge.exe" | grep -q '^PE32+ executable (console) x86-64' ||
  fail "tachyra-bridge.exe is no 64-bit Windows console program: $(file -b "$root/usr/lib/tachyra/tachyra-bridge.exe")"
# Linked statically: a prefix has none of the compiler's DLLs.
imports=$(x86_64-w64-mingw32-objdump -p "$root/usr/lib/tachyra/tachyra-bridge.exe" | sed -n 's/^\tDLL Name: //p' | LC_ALL=C sort | tr '\n' ' ')
[ "$imports" = "KERNEL32.dll WINMM.dll msvcrt.dll " ] ||
  fail "tachyra-bridge.exe needs other DLLs than the system's: $imports"
[ -x "$root/usr/bin/tachyra-proton-run" ] || fail "tachyra-proton-run is not executable"
grep -q 'lib/tachyra/tachyra-bridge.exe' "$root/usr/bin/tachyra-proton-run" ||
  fail "tachyra-proton-run does not look for the bridge where the package puts it"

zcat "$root/usr/share/doc/tachyra/changelog.gz" >"$work/changelog"
changelog_version=$(dpkg-parsechangelog -l "$work/changelog" -S Version)
[ "$changelog_version" = "$version" ] || fail "the changelog's first entry is $changelog_version, not $version"
head -n 1 "$root/usr/share/doc/tachyra/copyright" |
  grep -qx 'Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' ||
  fail "the copyright file is not machine-readable"

# `cmake --install` under its default prefix: the same files, and the unit runs that prefix's program.
DESTDIR=$work/install cmake --install "$build" --prefix /usr/local >"$work/install.log"
grep -qx 'ExecStart=/usr/local/bin/tachyra-cli --keep-going' \
  "$work/install/usr/local/lib/systemd/user/tachyra.service" ||
  fail "the unit of an install under /usr/local does not run /usr/local/bin/tachyra-cli"
grep -qx 'Exec=/usr/local/lib/tachyra/tachyra-menu-start' \
  "$work/install/usr/local/share/applications/tachyra.desktop" ||
  fail "the menu entry of an install under /usr/local does not start its own launcher"
[ "$(find "$work/install" -type f | wc -l)" -eq "${#expected[@]}" ] ||
  fail "cmake --install puts other files than the package holds"

# A release configuration: placeholders refused and named, then accepted when set.
release=(cmake -S . -B "$work/release" -DTACHYRA_RELEASE=ON -DBUILD_TESTING=OFF
         -DTACHYRA_BENCHMARKS=OFF)
real=(-DTACHYRA_MAINTAINER="Ana Lima <ana@tachyra.test>" -DTACHYRA_SITE_ADDRESS=https://tachyra.test
      -DTACHYRA_SUPPORT_PAGE=https://tachyra.test/forum -DTACHYRA_PROFILE_PAGE=https://tachyra.test/team)
if "${release[@]}" >"$work/release.log" 2>&1; then fail "a release configured with placeholder addresses"; fi
# CMake wraps its messages: the lines are joined before they are searched.
refusal() { tr -s ' \n' '  ' <"$work/release.log"; }
refusal | grep -q 'still placeholders: TACHYRA_MAINTAINER, TACHYRA_SITE_ADDRESS, TACHYRA_SUPPORT_PAGE, TACHYRA_PROFILE_PAGE, TACHYRA_DONATION_PAGE\. ' ||
  { cat "$work/release.log" >&2; fail "the refused release does not name its placeholders"; }
if "${release[@]}" "${real[@]}" -DTACHYRA_DONATION_PAGE=https://example.org/donate >"$work/release.log" 2>&1; then
  fail "a release configured with a placeholder donation page"
fi
refusal | grep -q 'still placeholders: TACHYRA_DONATION_PAGE\. ' ||
  { cat "$work/release.log" >&2; fail "the refused release does not name the one placeholder left"; }
"${release[@]}" "${real[@]}" -DTACHYRA_DONATION_PAGE=https://tachyra.test/donate >"$work/release.log" 2>&1 ||
  { cat "$work/release.log" >&2; fail "a release with every address set does not configure"; }
grep -q '<url type="homepage">https://tachyra.test</url>' "$work/release/packaging/test.tachyra.tachyra.metainfo.xml" ||
  fail "the release's AppStream metadata does not carry its site"
grep -q '^ -- Ana Lima <ana@tachyra.test>  ' "$work/release/packaging/changelog" ||
  fail "the release's changelog is not signed by its maintainer"
echo "The package checks passed: $(basename "$deb"), ${#expected[@]} files."
