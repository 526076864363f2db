#!/usr/bin/env bash
# Installs the Debian packages a build needs, and only those that are missing.
# Usage: scripts/install-deps.sh [build|package|test]
set -euo pipefail

packages=(g++ cmake make qt6-base-dev)
# The board's firmware is built with the AVR toolchain and its Arduino core, for ./run as for
# ./test, and tachyra-flash writes it onto the board with avrdude.
firmware_tools=(gcc-avr avr-libc arduino-core-avr avrdude)
# The Debian package is made with cpack (dpkg-shlibdeps, file) and the tools' manual pages with
# help2man, and carries tachyra-bridge.exe, cross-built with MinGW-w64; ./test checks the
# package with lintian, desktop-file-validate and appstreamcli.
package_tools=(dpkg-dev file help2man g++-mingw-w64-x86-64)
case "${1:-test}" in
  build) packages+=("${firmware_tools[@]}") ;;
  package) packages+=("${package_tools[@]}") ;;
  # Xvfb, xdotool and the X client library drive the program itself in its end-to-end test; the
  # window tests check their texts against a font that has every glyph. The Windows build is
  # cross-compiled with MinGW-w64 against GoogleTest's sources and its tests run under Wine,
  # with Wine's own Windows faces (fonts-wine) in the prefix.
  # The Windows window links a static Qt that scripts/build-qt-windows.sh builds from Debian's
  # qt6-base source (dpkg-source, ninja, the Linux Qt's own moc, rcc and uic) and is shipped as
  # an NSIS setup program and a zip.
  # The firmware runs in simavr, and is written into it with avrdude.
  test) packages+=(libgtest-dev libgmock-dev libbenchmark-dev xvfb xdotool libxcb1-dev fonts-dejavu-core
                   g++-mingw-w64-x86-64 googletest wine wine64 fonts-wine
                   ninja-build qt6-base-dev-tools xz-utils nsis zip
                   "${firmware_tools[@]}" simavr libsimavr-dev
                   "${package_tools[@]}" lintian desktop-file-utils appstream) ;;
  *) echo "usage: $0 [build|package|test]" >&2; exit 2 ;;
esac

missing=()
for package in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$package")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=()
[ "$(id -u)" -eq 0 ] || sudo=(sudo)
echo "Installing: ${missing[*]}"
"${sudo[@]}" apt-get update -q
DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
