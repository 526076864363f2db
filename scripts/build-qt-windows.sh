#!/usr/bin/env bash
# Builds Qt for Windows (static, MinGW-w64) from Debian's own qt6-base source, once: the result
# is cached outside the tree in ~/.cache/tachyra/ (or $TACHYRA_CACHE), keyed by the Qt version
# and the configure options, and reused by every later run. Prints the prefix on its last line.
# The source comes through apt with a private deb-src list; the machine's own lists are left
# untouched. Usage: scripts/build-qt-windows.sh [JOBS]   (at most 8 jobs by default)
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
start=$SECONDS

qt_version=6.4.2
debian_version=6.4.2+dfsg-10
jobs=${1:-$(($(nproc) < 8 ? $(nproc) : 8))}
cache=${TACHYRA_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/tachyra}

# A minimal Qt: Core, Gui, Widgets (with the Windows platform plugin) and Test, static, with the
# static runtime; no OpenGL, D-Bus, SQL, network, print support or Vulkan; the third-party
# libraries Qt bundles. The +dfsg source lacks the tablet headers. DirectWrite (with Direct2D, which
# the Windows plugin links it with) draws the glyphs: through GDI alone, Wine at 144 dpi drew
# Tahoma's letters with strokes missing ("Jnity", "Vo status"), with DirectWrite whole.
options=(
  -release -static -static-runtime
  -nomake examples -nomake tests
  -no-opengl -no-dbus -no-sql-sqlite -no-feature-sql -no-feature-network
  -no-feature-printsupport -no-vulkan
  -no-feature-tabletevent
  -qt-zlib -qt-pcre -qt-libpng -qt-harfbuzz -qt-doubleconversion -no-libjpeg
  -no-feature-concurrent -no-feature-xml
)
key=$(printf '%s\n' "$debian_version" "${options[@]}" | sha256sum | cut -c1-12)
prefix="$cache/qt-$qt_version-mingw-static-$key"
# The name the windows preset of CMakePresets.json finds it by.
link="$cache/qt-windows"
if [ -f "$prefix/.complete" ]; then
  ln -sfn "$prefix" "$link"
  echo "Qt $qt_version for Windows: cached in $prefix" >&2
  echo "$prefix"
  exit 0
fi

scratch="$cache/qt-$qt_version-scratch-$key"
mkdir -p "$scratch"
log="$scratch/build.log"
: >"$log"
echo "Qt $qt_version for Windows is not cached: building it in $scratch ($jobs jobs; the log is $log)" >&2

# The source: a private deb-src list and apt state, then dpkg-source unpacks it.
src="$scratch/src"
if [ ! -f "$src/.unpacked" ]; then
  echo "[$((SECONDS - start)) s] Fetching Debian's qt6-base $debian_version source" >&2
  apt_dir="$scratch/apt"
  mkdir -p "$apt_dir/lists/partial" "$apt_dir/cache/archives/partial" "$scratch/download"
  cat >"$apt_dir/sources.sources" <<EOF
Types: deb-src
URIs: http://deb.debian.org/debian
Suites: bookworm
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
EOF
  apt_options=(-o "Dir::Etc::sourcelist=$apt_dir/sources.sources" -o Dir::Etc::sourceparts=/dev/null
               -o "Dir::State::Lists=$apt_dir/lists" -o "Dir::Cache=$apt_dir/cache")
  apt-get -q "${apt_options[@]}" update >>"$log" 2>&1 || { tail -20 "$log" >&2; exit 1; }
  (cd "$scratch/download" &&
     apt-get -q "${apt_options[@]}" source --download-only "qt6-base=$debian_version") >>"$log" 2>&1 ||
    { tail -20 "$log" >&2; exit 1; }
  rm -rf "$src"
  dpkg-source -x "$scratch/download"/qt6-base_*.dsc "$src" >>"$log" 2>&1 || { tail -20 "$log" >&2; exit 1; }
  touch "$src/.unpacked"
fi

# Prints what the build is doing once a minute, so a long step does not look hung.
progress() {
  while sleep 60; do
    echo "[$((SECONDS - start)) s] Qt build: $(grep -o '^\[[0-9]*/[0-9]*\]' "$log" | tail -1 || true)" >&2
  done
}
progress &
progress_pid=$!

trap 'kill "$progress_pid" 2>/dev/null || true' EXIT

build="$scratch/build"
rm -rf "$build" "$prefix"
mkdir -p "$build"
echo "[$((SECONDS - start)) s] Configuring Qt" >&2
(cd "$build" &&
   "$src/configure" -prefix "$prefix" -xplatform win32-g++ -qt-host-path /usr "${options[@]}" -- \
     -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake \
     -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake") >>"$log" 2>&1 || { tail -40 "$log" >&2; exit 1; }
echo "[$((SECONDS - start)) s] Building Qt" >&2
cmake --build "$build" --parallel "$jobs" >>"$log" 2>&1 || { grep -m5 -B2 -A10 'error' "$log" >&2; exit 1; }
echo "[$((SECONDS - start)) s] Installing Qt into $prefix" >&2
cmake --install "$build" >>"$log" 2>&1 || { tail -40 "$log" >&2; exit 1; }
touch "$prefix/.complete"
ln -sfn "$prefix" "$link"
rm -rf "$scratch"
echo "Qt $qt_version for Windows built in $((SECONDS - start)) s with $jobs jobs: $prefix" >&2
echo "$prefix"
