#!/usr/bin/env bash
# Runs the tests of a Windows cross build under Wine, headless: a Wine prefix of the build's
# own, one wineserver kept running for it (so each .exe starts in well under a second), and
# pairs of COM ports relayed to each other over pseudo-terminals for the serial port's tests.
# Then, given a native build, its tests labelled "wine" (the Windows programs end to end); the
# relay is then the native build's own.
# Usage: scripts/wine-tests.sh WINDOWS_BUILD [NATIVE_BUILD] [-- CTEST_ARGUMENTS...]
# (for example `-- -R QtWindowSeam --repeat until-fail:20` to run some of the Windows tests)
set -euo pipefail
# Without address space randomisation, for this script and all it starts: with it, Wine's
# loader now and then finds the fixed address of a page it must map taken ("failed to map the
# shared user data") and the program ends at once, without having run.
if [ -z "${TACHYRA_WINE_FIXED_LAYOUT-}" ]; then
  TACHYRA_WINE_FIXED_LAYOUT=1 exec setarch "$(uname -m)" --addr-no-randomize "$0" "$@"
fi
cd "$(dirname "$0")/.."
build=$(realpath "$1")
shift
native=
if [ $# -gt 0 ] && [ "$1" != -- ]; then
  native=$(realpath "$1")
  shift
fi
[ "${1-}" = -- ] && shift
ctest_arguments=("$@")

export WINEPREFIX="$build/wineprefix"
export WINEDEBUG=-all
# Wine's menu builder would turn the Start-menu entries the setup program makes into desktop
# entries of the user's own desktop (~/.local/share/applications/wine), pointing at this test
# prefix: it stays off in every Wine process the tests start, the prefix's creation included.
export WINEDLLOVERRIDES="winemenubuilder.exe=d${WINEDLLOVERRIDES:+;$WINEDLLOVERRIDES}"
unset DISPLAY WAYLAND_DISPLAY
state="$build/wine-state"
mkdir -p "$WINEPREFIX" "$state"

# A virtual display of the run's own for the Windows window: Wine's session takes its display
# when it starts, so the window's tests under Wine need it from the start. Without Xvfb the
# session has no display and those tests skip.
xvfb_pid=
if command -v Xvfb >/dev/null; then
  rm -f "$state/display"
  Xvfb -displayfd 3 -nolisten tcp -screen 0 800x600x24 3>"$state/display" >"$state/xvfb.log" 2>&1 &
  xvfb_pid=$!
  for _ in $(seq 100); do
    grep -q '^[0-9][0-9]*$' "$state/display" 2>/dev/null && break
    sleep 0.1
  done
  if grep -q '^[0-9][0-9]*$' "$state/display" 2>/dev/null; then
    number=$(cat "$state/display")
    export DISPLAY=":$number" TACHYRA_TEST_WINE_DISPLAY=":$number"
  else
    echo "Xvfb did not start; the window's tests under Wine skip" >&2
  fi
fi

# The COM ports the tests use: pairs relayed to each other, COM11 <-> COM12 and so on.
first_com=11
pairs=16
relay_pid=
cleanup() {
  # Wine first: a wineserver that outlives the pseudo-terminals it has open logs every object
  # it still holds.
  wineserver -k 2>/dev/null || true
  wineserver -w 2>/dev/null || true
  if [ -n "$relay_pid" ]; then
    kill "$relay_pid" 2>/dev/null || true
    wait "$relay_pid" 2>/dev/null || true
  fi
  if [ -n "$xvfb_pid" ]; then
    kill "$xvfb_pid" 2>/dev/null || true
    wait "$xvfb_pid" 2>/dev/null || true
  fi
}
trap cleanup EXIT

# The COM links Wine makes to the machine's serial devices at the start of each session (COM1
# is /dev/ttyS0, the console here): no test may ever reach one, so every COM link that does not
# lead to a pseudo-terminal goes. The server keeps running, so they stay gone until the end.
remove_device_links() {
  for link in "$WINEPREFIX"/dosdevices/com*; do
    if [ -L "$link" ] && [[ "$(readlink "$link")" != /dev/pts/* ]]; then rm -f "$link"; fi
  done
}

# A session of its own for the prefix; Wine's output goes to files (its background services
# keep any pipe they inherit open).
start_session() {
  wineserver -k 2>/dev/null || true
  wineserver -w 2>/dev/null || true
  wineserver -p 2>>"$state/wineserver.log"
  wine cmd /c exit >>"$state/wine.log" 2>&1
  remove_device_links
}

if [ ! -f "$WINEPREFIX/system.reg" ]; then
  echo "Creating the Wine prefix $WINEPREFIX"
  wineserver -p 2>>"$state/wineserver.log"
  wineboot -i >>"$state/wine.log" 2>&1
fi
# The Windows faces a Windows window is drawn in (Tahoma, MS Sans Serif): Debian's fonts-wine
# holds them, but Wine does not load them by itself, and without them every face falls back to
# a serif one. Linked into the prefix's font folder, which Wine reads when a session starts.
wine_fonts=/usr/share/wine/fonts
link_wine_fonts() {
  mkdir -p "$WINEPREFIX/drive_c/windows/Fonts"
  ln -sf "$wine_fonts"/* "$WINEPREFIX/drive_c/windows/Fonts/"
}
if [ -d "$wine_fonts" ]; then
  link_wine_fonts
else
  echo "$wine_fonts is missing (scripts/install-deps.sh installs fonts-wine): the window under Wine is drawn in a fallback face" >&2
fi
# The screen's resolution Wine reports: 96 dpi (100 %) unless a run below changes it.
set_dpi() {
  wine reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d "$1" /f >>"$state/wine.log" 2>&1
}
start_session
set_dpi 96
start_session

# The COM port relay is a Linux program of the native build (brought up to date here); without a
# native build it is built on its own inside the Windows build's folder.
build_relay() {
  if ! "$@" >>"$state/relay-build.log" 2>&1; then
    cat "$state/relay-build.log" >&2
    echo "The COM port relay did not build (tests/wine/CMakeLists.txt)" >&2
    exit 1
  fi
}
if [ -n "$native" ]; then
  build_relay cmake --build "$native" --target tachyra_pty_relay
  relay_program="$native/tests/wine/pty-relay"
else
  echo "No native build given: building the COM port relay in $build/pty-relay"
  build_relay cmake -S tests/wine -B "$build/pty-relay" -DCMAKE_BUILD_TYPE=RelWithDebInfo
  build_relay cmake --build "$build/pty-relay"
  relay_program="$build/pty-relay/pty-relay"
fi
control="$state/relay-control"
rm -rf "$control"
mkdir -p "$control"
coproc relay { exec "$relay_program" "$WINEPREFIX/dosdevices" "$control" "$first_com" "$pairs" 2>>"$state/relay.log"; }
relay_pid=$relay_PID
if ! read -r -t 10 ready <&"${relay[0]}" || [ "$ready" != ready ]; then
  echo "The COM port relay did not start" >&2
  exit 1
fi

# Wine lists in HKLM\HARDWARE\DEVICEMAP\SERIALCOMM the ports its mount manager makes when a
# session starts, among them those named under HKLM\Software\Wine\Ports: naming the first
# relayed port there and starting the session again puts it in the system's port list.
listed="COM$first_com"
wine reg add 'HKLM\Software\Wine\Ports' /v "$listed" /d "$(readlink "$WINEPREFIX/dosdevices/com$first_com")" /f \
  >>"$state/wine.log" 2>&1
# The window's session under Wine chooses its port from that list: COM81, listed here with a
# relayed pseudo-terminal that no test opens through it, which the test then links to its board.
window_port=COM81
wine reg add 'HKLM\Software\Wine\Ports' /v "$window_port" \
  /d "$(readlink "$WINEPREFIX/dosdevices/com$((first_com + 2 * pairs - 1))")" /f >>"$state/wine.log" 2>&1
start_session
export TACHYRA_TEST_LISTED_PORT="$listed" TACHYRA_TEST_WINDOW_PORT="$window_port"

com_pairs=
for ((k = 0; k < pairs; k++)); do
  a=$((first_com + 2 * k))
  com_pairs+="${com_pairs:+,}COM$a:COM$((a + 1))"
done
export TACHYRA_TEST_COM_PAIRS="$com_pairs"
export TACHYRA_TEST_RELAY_CONTROL="Z:${control//\//\\}"

jobs=$(nproc)
# A test that hangs fails after 10 minutes, not CTest's 25 (the longest takes well under one).
ctest --test-dir "$build" --output-on-failure --timeout 600 -j"$jobs" "${ctest_arguments[@]}"

# The windows as users see them in other prefixes: at 120 dpi (125 %), and without the faces of
# fonts-wine (a prefix as Wine makes it) at 96 and 120 dpi. Every text must fit in whole letters
# there too; the pictures of each stay in build-win/tests/ui/pictures-<setup>/. Left at 96 dpi
# with the faces linked, as the tests below want the prefix.
if [ ${#ctest_arguments[@]} -eq 0 ]; then
  window_checks='^(MainWindowTest|ButtonWindowTest)\.(EveryCharacterHasAGlyphAndEveryTextFitsItsPlace|Screenshots)$'
  for window_setup in fonts-120dpi no-fonts-96dpi no-fonts-120dpi; do
    if [[ "$window_setup" == no-fonts-* ]] && [ -d "$wine_fonts" ]; then
      for face in "$wine_fonts"/*; do rm -f "$WINEPREFIX/drive_c/windows/Fonts/${face##*/}"; done
    fi
    dpi=${window_setup##*-}
    set_dpi "${dpi%dpi}"
    start_session
    TACHYRA_PICTURES="$window_setup" ctest --test-dir "$build" --output-on-failure -R "$window_checks"
  done
  if [ -d "$wine_fonts" ]; then link_wine_fonts; fi
  set_dpi 96
  start_session
fi

if [ -n "$native" ] && [ ${#ctest_arguments[@]} -eq 0 ]; then
  ctest --test-dir "$native" --output-on-failure -L wine
fi
