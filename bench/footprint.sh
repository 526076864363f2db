#!/usr/bin/env bash
# Memory and processor footprint while streaming: the command-line bridge, the window (on a
# virtual X display, Connect pressed with xdotool) and, for comparison, a bare Qt 6 window of
# the same size. Each streams to a board stand-in that answers at once, with the simulator tool
# playing its demo on the real block; each gets a fresh demo so the whole measurement falls
# inside one race (a demo session lasts about 71 s, its game ends at about 68 s).
#
# Peak RSS is VmHWM from /proc/PID/status at the end; the CPU share is utime+stime from
# /proc/PID/stat over the wall time of the measurement, which starts once frames flow.
#
# Usage: bench/footprint.sh [BUILD_DIR]   (default: build; SECONDS_TO_MEASURE=60 by default)
# Builds nothing.
set -euo pipefail

build=${1:-build}
measure=${SECONDS_TO_MEASURE:-60}
settle=2

need_binary() {
  if [[ ! -x "$build/$1" ]]; then
    echo "footprint: $build/$1 is missing; build it with: cmake --build $build --target $2" >&2
    exit 2
  fi
}
need_binary tools/cli/tachyra-cli tachyra-cli
need_binary tools/board/tachyra-board tachyra-board
need_binary tools/sim/tachyra-sim tachyra-sim
need_binary src/ui/tachyra tachyra
need_binary bench/tachyra_bare_qt_window tachyra_bare_qt_window
for tool in Xvfb xdotool; do
  command -v "$tool" >/dev/null || { echo "footprint: $tool is needed" >&2; exit 2; }
done
# The window opens only the real block, so the demo must publish it, and it must be ours.
if [[ -e '/dev/shm/$pcars$' ]]; then
  echo 'footprint: /dev/shm/$pcars$ exists (a simulator or another run); stop it first' >&2
  exit 2
fi

build=$(cd "$build" && pwd)
work=$(mktemp -d /tmp/tachyra-footprint-XXXXXX)
runtime="$work/run"
mkdir -m 700 "$runtime"
export XDG_RUNTIME_DIR="$runtime"
pids=()

cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do
    for _ in $(seq 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
    kill -9 "$pid" 2>/dev/null || true
  done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

# Waits up to $2 tenths of a second for the command $1 to succeed.
wait_for() {
  for _ in $(seq "$2"); do
    if eval "$1"; then return 0; fi
    sleep 0.1
  done
  return 1
}

# SIGTERM: a background job of a script ignores SIGINT.
stop() {
  kill -TERM "$1" 2>/dev/null || true
  for _ in $(seq 50); do kill -0 "$1" 2>/dev/null || return 0; sleep 0.1; done
  kill -9 "$1" 2>/dev/null || true
}

running_frames() { grep -c ' in ;state1;CC' "$1" 2>/dev/null || true; }

# A board on its own virtual port; sets port to its link path. Its log is $work/NAME.log.
# Not run in $(...): the board's id must reach pids in this shell.
start_board() {
  "$build/tools/board/tachyra-board" --name "$1" --log "$work/$1.log" \
    < <(sleep $((measure + 120))) > "$work/$1.out" 2>&1 &
  pids+=($!)
  wait_for "[[ -s '$work/$1.out' ]]" 50 || { echo "footprint: the board did not start" >&2; exit 1; }
  port=$(head -n 1 "$work/$1.out")
}

start_demo() {
  "$build/tools/sim/tachyra-sim" --demo --loop > "$work/sim.out" 2>&1 &
  sim=$!
  pids+=($sim)
  wait_for "[[ -e '/dev/shm/\$pcars\$' ]]" 50 || { echo "footprint: no demo block" >&2; exit 1; }
}

# Measures process $1 for $measure s; sets rss_mib and cpu_pct.
measure_process() {
  local pid=$1 hz start_ticks end_ticks start_ns end_ns
  hz=$(getconf CLK_TCK)
  ticks() { awk '{ sub(/^.*\) /, ""); print $12 + $13 }' "/proc/$pid/stat"; }
  start_ticks=$(ticks); start_ns=$(date +%s%N)
  sleep "$measure"
  end_ticks=$(ticks); end_ns=$(date +%s%N)
  rss_mib=$(awk '/^VmHWM:/ { printf "%.1f", $2 / 1024 }' "/proc/$pid/status")
  cpu_pct=$(awk -v t=$((end_ticks - start_ticks)) -v hz="$hz" -v ns=$((end_ns - start_ns)) \
    'BEGIN { printf "%.3f", 100 * t / hz / (ns / 1e9) }')
}

# Streams the whole measurement, or says where it did not.
check_streaming() {
  local log=$1 before=$2 after
  after=$(running_frames "$log")
  if tail -n 2 "$log" | grep -q ';state0;'; then
    echo "footprint: warning: $3 was disconnected (reset frame) before the end" >&2
  fi
  echo "  $3: $((after - before)) running frames in ${measure} s" >&2
}

config() {
  mkdir -p "$2"
  printf '%s\r\nMetric\r\nRPM\r\n1\r\n100\r\n5\r\n' "$1" > "$2/config.cfg"
}

# --- the command-line bridge
start_board cli
config "$port" "$work/cli"
start_demo
(cd "$work/cli" && exec "$build/tools/cli/tachyra-cli" --keep-going > "$work/cli.out" 2>&1) &
cli=$!
pids+=($cli)
wait_for "[[ \$(running_frames '$work/cli.log') -ge 1 ]]" 150 ||
  { echo "footprint: the bridge sent no running frame" >&2; cat "$work/cli.out" >&2; exit 1; }
sleep "$settle"
before=$(running_frames "$work/cli.log")
measure_process "$cli"
cli_rss=$rss_mib cli_cpu=$cpu_pct
check_streaming "$work/cli.log" "$before" tachyra-cli
stop "$cli"
stop "$sim"

# --- a virtual display for both windows
exec 5> "$work/display"
Xvfb -displayfd 5 -nolisten tcp -screen 0 800x600x24 > "$work/xvfb.out" 2>&1 &
pids+=($!)
exec 5>&-
wait_for "[[ -s '$work/display' ]]" 100 || { echo "footprint: Xvfb did not start" >&2; exit 1; }
export DISPLAY=":$(head -n 1 "$work/display")"
export QT_QPA_PLATFORM=xcb

find_window() {
  local id=""
  for _ in $(seq 100); do
    id=$(timeout 5 xdotool search --onlyvisible --name "^$1\$" 2>/dev/null | head -n 1) || true
    [[ -n "$id" ]] && { echo "$id"; return 0; }
    sleep 0.1
  done
  return 1
}

# --- the window
start_board window
config "$port" "$work/window"
start_demo
(cd "$work/window" && HOME="$work/window" exec "$build/src/ui/tachyra" > "$work/window.out" 2>&1) &
window=$!
pids+=($window)
id=$(find_window Tachyra) || { echo "footprint: the window did not appear" >&2; exit 1; }
# Connect: button2 at (166, 497), 75 by 23, in the client area.
timeout 5 xdotool mousemove --sync --window "$id" 203 508 click 1
wait_for "[[ \$(running_frames '$work/window.log') -ge 1 ]]" 150 ||
  { echo "footprint: the window sent no running frame" >&2; exit 1; }
sleep "$settle"
before=$(running_frames "$work/window.log")
measure_process "$window"
window_rss=$rss_mib window_cpu=$cpu_pct
check_streaming "$work/window.log" "$before" tachyra
stop "$window"
stop "$sim"

# --- the bare window, measured the same way
"$build/bench/tachyra_bare_qt_window" > "$work/bare.out" 2>&1 &
bare=$!
pids+=($bare)
find_window 'Bare Qt window' > /dev/null || { echo "footprint: no bare window" >&2; exit 1; }
sleep "$settle"
measure_process "$bare"
bare_rss=$rss_mib bare_cpu=$cpu_pct
stop "$bare"

verdict() { awk -v v="$1" -v l="$2" 'BEGIN { print (v <= l ? "met" : "NOT met") }'; }
ratio=$(awk -v w="$window_rss" -v b="$bare_rss" 'BEGIN { printf "%.2f", w / b }')
printf '\nStreaming for %s s (after %s s of frames flowing)\n' "$measure" "$settle"
printf '%-22s %14s %18s\n' program 'peak RSS MiB' 'CPU % of one core'
printf '%-22s %14s %18s\n' tachyra-cli "$cli_rss" "$cli_cpu"
printf '%-22s %14s %18s\n' tachyra "$window_rss" "$window_cpu"
printf '%-22s %14s %18s\n' 'bare Qt 6 window' "$bare_rss" "$bare_cpu"
printf '\nwindow RSS / bare window RSS: %s\n' "$ratio"
printf 'targets: cli RSS <= 4 MB: %s; cli CPU <= 0.1 %%: %s\n' \
  "$(verdict "$(awk -v r="$cli_rss" 'BEGIN { print r * 1048576 / 1e6 }')" 4)" "$(verdict "$cli_cpu" 0.1)"
printf '         window RSS <= 1.2 x bare: %s; window CPU <= 0.5 %%: %s\n' \
  "$(verdict "$ratio" 1.2)" "$(verdict "$window_cpu" 0.5)"
