#!/usr/bin/env bash
# What the bridge costs beside what the line costs, in one run and side by side: the
# command-line bridge, the window (on a virtual X display, Connect pressed with xdotool) and the
# floor loop three ways (bench/floor_loop.cpp: the same write, the reply, the 36 ms pause, nothing
# else, which the CPU target is measured against; the same with the least a bridge must do to
# follow the game each pass, a look at a watch of the block and a copy of the block out of its
# mapping; and in standby, the standby frame every 500 ms), each with a board stand-in of its
# own that answers at once, and a bare Qt window with the same kinds of controls for the
# window's memory.
#
# Three phases: idle twice, while the bridge and the window wait for the game (standby passes
# only), for IDLE_SECONDS (20) each, first right after they started, then once at least
# IDLE_SETTLE seconds (30) have passed since the window started (in its first half minute the
# window's toolkit still runs its font cache's clean-up timer), beside the floor loop in
# standby (the standby frame every 500 ms, nothing else); then streaming, with the simulator
# tool's demo on the block, for SECONDS_TO_MEASURE (55; the demo's race lasts about 68 s, and
# the measurement must fall inside it). The idle targets are taken from the settled phase.
# Per process:
#   CPU        the time on a processor of all its threads (/proc/PID/task/*/schedstat) over
#              the wall time of the phase, in % of one core
#   wake-ups   context switches of all its threads (/proc/PID/task/*/status) per second
#   allocs     calls of malloc per pass (perf's user-space probe on the C library; only when
#              perf is there and may add probes, otherwise "-")
#   peak RSS   VmHWM at the end
#   pass rate  running frames per second from the board's log, over the pauses of 36 ms
# and the ratios the targets name.
#
# The window opens only the real block, so the demo publishes /dev/shm/$pcars$ and the script
# refuses to run while that exists (a simulator, a test, another run). The command-line bridge
# reads the same block. With FOOTPRINT_LAYOUT=later the demo publishes the later games'
# /dev/shm/$pcars2$ instead, which the programs read while no $pcars$ is there.
#
# Usage: bench/footprint.sh [BUILD_DIR]   (default: build). Builds nothing.
set -euo pipefail
# shellcheck source=scripts/lib/board.sh
. "$(dirname "$0")/../scripts/lib/board.sh"

build=${1:-build}
measure=${SECONDS_TO_MEASURE:-55}
idle=${IDLE_SECONDS:-20}
idle_settle=${IDLE_SETTLE:-30}
settle=2
layout=${FOOTPRINT_LAYOUT:-first}
first_block='/dev/shm/$pcars$'
case "$layout" in
  first) block=$first_block ;;
  later) block='/dev/shm/$pcars2$' ;;
  *) echo "footprint: FOOTPRINT_LAYOUT is first or later" >&2; exit 2 ;;
esac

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
need_binary bench/tachyra_floor_loop tachyra_floor_loop
for tool in Xvfb xdotool; do
  command -v "$tool" >/dev/null || { echo "footprint: $tool is needed" >&2; exit 2; }
done
for taken in "$first_block" "$block"; do
  if [[ -e "$taken" ]]; then
    echo "footprint: $taken is in use (a simulator, a test or another run); the window can open" \
      "no other block, so this waits for it to go: try again once it has" >&2
    exit 2
  fi
done
if (( measure > 60 )); then
  echo "footprint: SECONDS_TO_MEASURE above 60 runs past the demo's race; taking 60" >&2
  measure=60
fi

# The bridge, the window and the floor loops all run on one processor (FOOTPRINT_CPU, the last
# one unless given; "none" leaves them where the system puts them). On a virtual machine the
# same loop costs up to half as much again on one processor as on another (the first ones
# take the interrupts), so without this a ratio says as much about where each program
# happened to run as about what it does.
cpu=${FOOTPRINT_CPU:-$(($(nproc) - 1))}
pinned=()
if [[ "$cpu" != none ]]; then
  command -v taskset >/dev/null || { echo "footprint: taskset is needed" >&2; exit 2; }
  pinned=(taskset -c "$cpu")
fi

build=$(cd "$build" && pwd)
work=$(mktemp -d /tmp/tachyra-footprint-XXXXXX)
runtime="$work/run"
mkdir -m 700 "$runtime"
export XDG_RUNTIME_DIR="$runtime"
pids=()
probe=""

cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do
    for _ in $(seq 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
    kill -9 "$pid" 2>/dev/null || true
  done
  wait 2>/dev/null || true
  if [[ -n "$probe" ]]; then perf probe -q -d "$probe" 2>/dev/null || true; fi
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

running_frames() { grep -c ' in ;state1;CC' "$1" 2>/dev/null || true; }

# A board on its own virtual port; sets port to its link path (which the floor loop opens) and
# listed to its name in the port list (which the settings file names). Its log is
# $work/NAME.log.
# Not run in $(...): the board's id must reach pids in this shell.
board_on_port() {
  start_board pids <(sleep $((2 * idle + idle_settle + measure + 300))) "$work/$1.out" 50 0.1 -- \
    "$build/tools/board/tachyra-board" --name "$1" --log "$work/$1.log" ||
    { echo "footprint: the board did not start" >&2; exit 1; }
  port=$board_port
  listed="virtual:$1"
}

config() {
  mkdir -p "$2"
  printf '%s\r\nMetric\r\nRPM\r\n1\r\n100\r\n5\r\n' "$1" > "$2/config.cfg"
}

# --- the counters, read at the start and the end of each phase

# "TID NAME CPU_NS SWITCHES" for each thread of process $1.
thread_counters() {
  local task
  for task in /proc/"$1"/task/*; do
    read -r t _ < "$task/schedstat" || continue
    echo "${task##*/} $(tr -d ' ' < "$task/comm") $t $(awk '/ctxt_switches/ { n += $2 } END { print n }' "$task/status")"
  done
}
# "CPU_NS SWITCHES" summed over the threads of process $1.
task_counters() {
  thread_counters "$1" | awk '{ ns += $3; switches += $4 } END { print ns + 0, switches + 0 }'
}
# Each thread's share over $3 ns of wall time, from thread_counters files $1 (start) and $2 (end)
# of process $4, whose main thread is marked.
thread_shares() {
  awk -v w="$3" -v main="$4" 'NR == FNR { ns[$1] = $3; sw[$1] = $4; next }
    { printf "    %-7s %-16s %8.4f %% %6d switches%s\n", $1, $2, 100 * ($3 - ns[$1]) / w,
        $4 - sw[$1], $1 == main ? "  (main)" : "" }' "$1" "$2"
}

# A probe on the C library's malloc, counted per process by perf stat; none without perf.
malloc_probe_ready=false
libc=$(ldconfig -p 2>/dev/null | awk '/libc\.so\.6 .*x86-64/ { print $NF; exit }')
if command -v perf >/dev/null && [[ -n "$libc" ]] &&
  perf probe -q -x "$libc" "tachyra_footprint_malloc=malloc" 2>/dev/null; then
  probe="probe_libc:tachyra_footprint_malloc"
  malloc_probe_ready=true
fi

# Starts counting the mallocs of the processes named in $@ (name=pid) into $work/NAME.mallocs.
count_mallocs() {
  $malloc_probe_ready || return 0
  local spec
  for spec in "$@"; do
    perf stat -x, -e "$probe" -p "${spec#*=}" -o "$work/${spec%%=*}.mallocs" &
    perf_pids+=($!)
  done
}
stop_counting_mallocs() {
  $malloc_probe_ready || return 0
  kill -INT "${perf_pids[@]}" 2>/dev/null || true
  wait "${perf_pids[@]}" 2>/dev/null || true
}
mallocs_of() {
  $malloc_probe_ready || { echo "-"; return; }
  awk -F, '/tachyra_footprint_malloc/ { print $1 }' "$work/$1.mallocs" 2>/dev/null || echo "-"
}

# Running passes per second in board log $3 between its elapsed ms $1 and $2, over the intervals
# that follow a running frame (the 36 ms pause), leaving out a pass that waited on something
# else (a standby or waiting frame's 500 ms).
pass_rate() {
  awk -v from="$1" -v to="$2" '
    $1 < from || $1 > to || $2 != "in" { next }
    { running = index($3, ";state1;CC") == 1 }
    prev_running && running && $1 - prev < 400 { sum += $1 - prev; n++ }
    { prev = $1; prev_running = running }
    END { if (n) printf "%.4f", 1000 * n / sum; else print "0" }' "$3"
}
board_now_ms() { awk 'END { print $1 }' "$work/$1.log"; }

# Measures the processes named in $@ (name=pid) for $1 s; sets cpu_NAME and wakes_NAME, and
# from_NAME / to_NAME (the elapsed ms of its board's log) when it has a board.
measure_phase() {
  local seconds=$1 spec name pid start_ns end_ns
  shift
  declare -gA c0 s0
  perf_pids=()
  count_mallocs "$@"
  for spec in "$@"; do
    name=${spec%%=*} pid=${spec#*=}
    read -r c0[$name] s0[$name] < <(task_counters "$pid")
    [[ -e "$work/$name.log" ]] && declare -g "from_$name=$(board_now_ms "$name")"
  done
  start_ns=$(date +%s%N)
  "$phase_wait" "$seconds"
  end_ns=$(date +%s%N)
  for spec in "$@"; do
    name=${spec%%=*} pid=${spec#*=}
    read -r c1 s1 < <(task_counters "$pid")
    declare -g "cpu_$name=$(awk -v c=$((c1 - c0[$name])) -v w=$((end_ns - start_ns)) \
      'BEGIN { printf "%.4f", 100 * c / w }')"
    declare -g "wakes_$name=$(awk -v s=$((s1 - s0[$name])) -v w=$((end_ns - start_ns)) \
      'BEGIN { printf "%.1f", s / (w / 1e9) }')"
    [[ -e "$work/$name.log" ]] && declare -g "to_$name=$(board_now_ms "$name")"
  done
  stop_counting_mallocs
}

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (b > 0) printf "%.3f", a / b; else print "inf" }'; }

# How a phase waits: for the idle phase, only the wait.
phase_wait=sleep

# Streaming: the CLI's CPU against each floor loop's in SLICES (5) equal slices of the phase,
# into slice_floor and slice_floorblock, since one machine's load moves the ratio by tenths
# from minute to minute; the phase's own ratio is the sum over all the slices.
slices=${SLICES:-5}
slice_floor=() slice_floorblock=()
cpu_ns() { read -r ns _ < <(task_counters "$1"); echo "$ns"; }
wait_in_slices() {
  local seconds=$1 k a b c a1 b1 c1
  a=$(cpu_ns "$cli") b=$(cpu_ns "$floor") c=$(cpu_ns "$floorblock")
  for ((k = 0; k < slices; k++)); do
    sleep "$(awk -v s="$seconds" -v n="$slices" 'BEGIN { printf "%.3f", s / n }')"
    a1=$(cpu_ns "$cli") b1=$(cpu_ns "$floor") c1=$(cpu_ns "$floorblock")
    slice_floor+=("$(ratio $((a1 - a)) $((b1 - b)))")
    slice_floorblock+=("$(ratio $((a1 - a)) $((c1 - c)))")
    a=$a1 b=$b1 c=$c1
  done
}
# "median (lowest to highest)" of the numbers given.
spread() {
  printf '%s\n' "$@" | sort -n | awk '{ v[NR] = $1 } END {
    m = NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2
    printf "%.3f (%.3f to %.3f)", m, v[1], v[NR] }'
}

peak_rss() { awk '/^VmHWM:/ { printf "%.2f", $2 / 1024 }' "/proc/$1/status"; }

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

# --- the bridge, the window and the bare window, all waiting for the game
board_on_port cli
config "$listed" "$work/cli"
(cd "$work/cli" && exec "${pinned[@]}" "$build/tools/cli/tachyra-cli" --keep-going > "$work/cli.out" 2>&1) &
cli=$!
pids+=($cli)

board_on_port window
config "$listed" "$work/window"
(cd "$work/window" && HOME="$work/window" exec "${pinned[@]}" "$build/src/ui/tachyra" > "$work/window.out" 2>&1) &
window=$!
window_started=$(date +%s)
pids+=($window)
id=$(find_window Tachyra) || { echo "footprint: the window did not appear" >&2; exit 1; }
# Connect: button2 at (166, 497), 75 by 23, in the client area.
timeout 5 xdotool mousemove --sync --window "$id" 203 508 click 1

"$build/bench/tachyra_bare_qt_window" > "$work/bare.out" 2>&1 &
bare=$!
pids+=($bare)
find_window 'Bare Qt window' > /dev/null || { echo "footprint: no bare window" >&2; exit 1; }

standby_frames() { grep -c ' in ;CC  on;' "$1" 2>/dev/null || true; }
for name in cli window; do
  wait_for "[[ \$(standby_frames '$work/$name.log') -ge 2 ]]" 150 ||
    { echo "footprint: $name sent no standby frames" >&2; cat "$work/$name.out" >&2; exit 1; }
done
sleep "$settle"
board_on_port standbyfloor
"${pinned[@]}" "$build/bench/tachyra_floor_loop" --standby "$port" > "$work/standbyfloor.out" 2>&1 &
standbyfloor=$!
pids+=($standbyfloor)
wait_for "[[ \$(standby_frames '$work/standbyfloor.log') -ge 2 ]]" 150 ||
  { echo "footprint: the floor loop sent no standby frames" >&2; exit 1; }
echo "footprint: idle for ${idle} s (waiting for the game), just started" >&2
measure_phase "$idle" cli=$cli window=$window standbyfloor=$standbyfloor
early_cpu_cli=$cpu_cli early_cpu_window=$cpu_window early_cpu_standbyfloor=$cpu_standbyfloor
settled_at=$((window_started + idle_settle))
if (( $(date +%s) < settled_at )); then sleep $((settled_at - $(date +%s))); fi
echo "footprint: idle for ${idle} s (waiting for the game), settled" >&2
thread_counters "$cli" > "$work/cli.threads0"
thread_counters "$window" > "$work/window.threads0"
settled_from=$(date +%s%N)
measure_phase "$idle" cli=$cli window=$window standbyfloor=$standbyfloor
settled_ns=$(($(date +%s%N) - settled_from))
thread_counters "$cli" > "$work/cli.threads1"
thread_counters "$window" > "$work/window.threads1"
idle_cpu_cli=$cpu_cli idle_cpu_window=$cpu_window idle_cpu_standbyfloor=$cpu_standbyfloor
idle_wakes_cli=$wakes_cli idle_wakes_window=$wakes_window
idle_wakes_standbyfloor=$wakes_standbyfloor
kill "$standbyfloor" 2>/dev/null || true

# --- streaming: the demo on the block, and the floor loop beside them
"$build/tools/sim/tachyra-sim" --demo --loop --layout "$layout" > "$work/sim.out" 2>&1 &
pids+=($!)
wait_for "[[ -e '$block' ]]" 50 || { echo "footprint: no demo block" >&2; exit 1; }
board_on_port floor
"${pinned[@]}" "$build/bench/tachyra_floor_loop" "$port" > "$work/floor.out" 2>&1 &
floor=$!
pids+=($floor)
board_on_port floorblock
"${pinned[@]}" "$build/bench/tachyra_floor_loop" "$port" "${block#/dev/shm/}" \
  > "$work/floorblock.out" 2>&1 &
floorblock=$!
pids+=($floorblock)
for name in cli window floor floorblock; do
  wait_for "[[ \$(running_frames '$work/$name.log') -ge 1 ]]" 150 ||
    { echo "footprint: $name sent no running frame" >&2; exit 1; }
done
sleep "$settle"
echo "footprint: streaming for ${measure} s" >&2
phase_wait=wait_in_slices
measure_phase "$measure" cli=$cli window=$window floor=$floor floorblock=$floorblock bare=$bare

for name in cli window floor floorblock; do
  from="from_$name" to="to_$name"
  declare "rate_$name=$(pass_rate "${!from}" "${!to}" "$work/$name.log")"
  declare "passes_$name=$(awk -v f="${!from}" -v t="${!to}" \
    '$1 >= f && $1 <= t && $2 == "in" && index($3, ";state1;CC") == 1 { n++ } END { print n + 0 }' \
    "$work/$name.log")"
  if tail -n 2 "$work/$name.log" | grep -q ';state0;'; then
    echo "footprint: warning: $name was disconnected (reset frame) before the end" >&2
  fi
done

per_pass() {
  local mallocs=$1 passes=$2
  [[ "$mallocs" == "-" || "$passes" -eq 0 ]] && { echo "-"; return; }
  awk -v m="$mallocs" -v p="$passes" 'BEGIN { printf "%.3f", m / p }'
}

rss_cli=$(peak_rss "$cli") rss_window=$(peak_rss "$window")
rss_floor=$(peak_rss "$floor") rss_floorblock=$(peak_rss "$floorblock") rss_bare=$(peak_rss "$bare")

# "met" or "NOT met"; a figure that could not be taken is not met.
verdict() { awk -v v="$1" -v l="$2" -v op="${3:-le}" \
  'BEGIN { ok = v ~ /^[0-9.]+$/ && (op == "le" ? v + 0 <= l : v + 0 >= l)
           print (ok ? "met" : "NOT met") }'; }

printf '\nIdle (waiting for the game) twice for %s s, just started and settled; streaming the demo' \
  "$idle"
printf ' for %s s; on processor %s\n' "$measure" "$cpu"
row() { printf '%-19s %8s %9s %9s %9s %9s %10s %10s %9s\n' "$@"; }
row program 'early CPU%' 'idle CPU%' 'idle wk/s' 'CPU%' 'wake/s' 'allocs/pass' 'passes/s' 'peak MiB'
row tachyra-cli "$early_cpu_cli" "$idle_cpu_cli" "$idle_wakes_cli" "$cpu_cli" "$wakes_cli" \
  "$(per_pass "$(mallocs_of cli)" "$passes_cli")" "$rate_cli" "$rss_cli"
row tachyra "$early_cpu_window" "$idle_cpu_window" "$idle_wakes_window" "$cpu_window" \
  "$wakes_window" "$(per_pass "$(mallocs_of window)" "$passes_window")" "$rate_window" \
  "$rss_window"
row 'floor loop, standby' "$early_cpu_standbyfloor" "$idle_cpu_standbyfloor" \
  "$idle_wakes_standbyfloor" - - - - -
row 'floor loop' - - - "$cpu_floor" "$wakes_floor" \
  "$(per_pass "$(mallocs_of floor)" "$passes_floor")" "$rate_floor" "$rss_floor"
row 'floor loop+block' - - - "$cpu_floorblock" "$wakes_floorblock" \
  "$(per_pass "$(mallocs_of floorblock)" "$passes_floorblock")" "$rate_floorblock" \
  "$rss_floorblock"
row 'bare Qt window' - - - "$cpu_bare" "$wakes_bare" - - "$rss_bare"

printf '\nper thread, waiting for the game, settled\n'
printf '  tachyra-cli\n'
thread_shares "$work/cli.threads0" "$work/cli.threads1" "$settled_ns" "$cli"
printf '  tachyra\n'
thread_shares "$work/window.threads0" "$work/window.threads1" "$settled_ns" "$window"

cli_floor=$(ratio "$cpu_cli" "$cpu_floor")
cli_floorblock=$(ratio "$cpu_cli" "$cpu_floorblock")
window_cli=$(ratio "$cpu_window" "$cpu_cli")
window_bare=$(ratio "$rss_window" "$rss_bare")
rate_cli_floor=$(ratio "$rate_cli" "$rate_floor")
rate_window_floor=$(ratio "$rate_window" "$rate_floor")
cli_mb=$(awk -v r="$rss_cli" 'BEGIN { printf "%.2f", r * 1048576 / 1e6 }')
printf '\nratios and targets\n'
printf '  CLI CPU / floor loop CPU:              %6s  (<= 1.1)   %s\n' "$cli_floor" \
  "$(verdict "$cli_floor" 1.1)"
printf '  CLI CPU / floor loop+block CPU:        %6s  (what the pass itself adds)\n' \
  "$cli_floorblock"
printf '    in %s slices, against the floor loop:       %s\n' "$slices" \
  "$(spread "${slice_floor[@]}")"
printf '    in %s slices, against the floor loop+block: %s\n' "$slices" \
  "$(spread "${slice_floorblock[@]}")"
printf '  window CPU / CLI CPU, streaming:       %6s  (<= 1.2)   %s\n' "$window_cli" \
  "$(verdict "$window_cli" 1.2)"
printf '  CLI idle CPU %%, settled:               %6s  (<= 0.02)  %s\n' "$idle_cpu_cli" \
  "$(verdict "$idle_cpu_cli" 0.02)"
printf '  window idle CPU %%, settled:            %6s  (<= 0.02)  %s\n' "$idle_cpu_window" \
  "$(verdict "$idle_cpu_window" 0.02)"
printf '  idle CPU / floor loop in standby, settled: CLI %s, window %s; just started: CLI %s,' \
  "$(ratio "$idle_cpu_cli" "$idle_cpu_standbyfloor")" \
  "$(ratio "$idle_cpu_window" "$idle_cpu_standbyfloor")" \
  "$(ratio "$early_cpu_cli" "$early_cpu_standbyfloor")"
printf ' window %s\n' "$(ratio "$early_cpu_window" "$early_cpu_standbyfloor")"
printf '  CLI peak memory, MB:                   %6s  (< 4)      %s\n' "$cli_mb" \
  "$(verdict "$cli_mb" 3.999)"
printf '  window / bare window peak memory:      %6s  (<= 1.15)  %s\n' "$window_bare" \
  "$(verdict "$window_bare" 1.15)"
printf '  CLI pass rate / floor loop pass rate:  %6s  (>= 0.998) %s\n' "$rate_cli_floor" \
  "$(verdict "$rate_cli_floor" 0.998 ge)"
printf '  window pass rate / floor loop rate:    %6s  (>= 0.998) %s\n' "$rate_window_floor" \
  "$(verdict "$rate_window_floor" 0.998 ge)"
