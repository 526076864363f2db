#!/usr/bin/env bash
# Measures tachyra-bridge.exe under Wine, both ways it runs. Copying (the game first): the
# bridge's processor share and the age of each write of the game stand-in when the Linux side
# could first see it. Not copying (the bridge first, the game writing straight into the file):
# the same age, which is then only the Linux side's look every 20 us or so.
# The game stand-in is bench/bridge_game_writer_win32.cpp, built here with MinGW-w64; the Linux
# side is tachyra_bridge_age_reader of the native build. Both count in Wine's performance
# counter, which is Linux's raw monotonic clock in 100 ns ticks.
# Usage: bench/bridge_age.sh NATIVE_BUILD WINDOWS_BUILD [SECONDS] [WRITE_PERIOD_MS]
set -euo pipefail
cd "$(dirname "$0")/.."
native=$(realpath "$1")
windows=$(realpath "$2")
seconds=${3:-20}
period=${4:-5}
bridge=$windows/tools/bridge/tachyra-bridge.exe
reader=$native/bench/tachyra_bridge_age_reader
[ -f "$bridge" ] || { echo "no $bridge: build the Windows build first" >&2; exit 1; }
[ -x "$reader" ] || { echo "no $reader: cmake --build $native --target tachyra_bridge_age_reader" >&2; exit 1; }

work=$(mktemp -d "${TMPDIR:-/tmp}/tachyra-bridge-age-XXXXXX")
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
x86_64-w64-mingw32-g++-posix -std=c++20 -O2 -static -o "$work/writer.exe" bench/bridge_game_writer_win32.cpp -lwinmm

export WINEPREFIX=${WINEPREFIX:-$windows/wineprefix} WINEDEBUG=-all
mkdir -p "$WINEPREFIX"
[ -f "$WINEPREFIX/system.reg" ] || wineboot -i >"$work/wineboot.log" 2>&1
wineserver -p 2>/dev/null || true  # kept running: each start is quick, and it is there already when a test run left it
wine cmd /c exit >/dev/null 2>&1
name=tachyra-bridge-age-$$
hz=$(getconf CLK_TCK)

ticks() { awk '{print $14 + $15}' "/proc/$1/stat"; }

wait_for() {
  for _ in $(seq 600); do
    grep -q "$1" "$2" 2>/dev/null && return 0
    sleep 0.1
  done
  echo "timed out waiting for '$1' in $2" >&2
  exit 1
}

start_writer() {
  wine "$work/writer.exe" "$name" $((seconds + 5)) "$period" >"$work/writer.out" 2>&1 &
  writer=$!
  pids+=("$writer")
  wait_for mapping "$work/writer.out"
}

start_bridge() {
  wine "$bridge" --block-name "$name" >"$work/bridge.out" 2>"$work/bridge.err" &
  bridge_pid=$!
  pids+=("$bridge_pid")
  wait_for ready "$work/bridge.out"
}

measure() {
  local before after
  before=$(ticks "$bridge_pid")
  local start=$SECONDS
  "$reader" "$name" "$seconds" | sed 's/^/  /'
  after=$(ticks "$bridge_pid")
  awk -v t=$((after - before)) -v hz="$hz" -v s=$((SECONDS - start)) \
    'BEGIN { printf "  bridge CPU %.2f %% of one processor over %d s\n", 100 * t / hz / s, s }'
  kill -INT "$bridge_pid"
  wait "$bridge_pid" || true
  wait "$writer" || true
}

echo "Copying: the game first, writing every $period ms"
start_writer
start_bridge
grep -q 'copying it' "$work/bridge.err" || { cat "$work/bridge.err" >&2; exit 1; }
measure

echo "Not copying: the bridge first, the game writing straight into the file every $period ms"
start_bridge
start_writer
grep -q 'opened the mapping that exists' "$work/writer.out" || { cat "$work/writer.out" >&2; exit 1; }
measure
rm -f "/dev/shm/.$name.tachyra-bridge-lock"
