#!/usr/bin/env bash
# Runs the same sessions with the tachyra-cli of two builds, on the same simulator and board
# stand-in, and compares what the board received (runs of one frame kept once), what the bridge
# printed, and its exit codes. For checking that a change of the code's shape changed no
# behaviour: build the code before the change into one folder and after it into another.
# Usage: scripts/side-by-side.sh OLD_BUILD NEW_BUILD   (the sim and the board come from NEW_BUILD)
set -euo pipefail
# shellcheck source=scripts/lib/board.sh
. "$(dirname "$0")/lib/board.sh"
old=$(realpath "$1")
new=$(realpath "$2")
sim="$new/tools/sim/tachyra-sim"
board="$new/tools/board/tachyra-board"
work=$(mktemp -d "${TMPDIR:-/tmp}/tachyra-side-by-side-XXXXXX")
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
# A board that hung up has closed its input; writing to it must fail, not end the script.
trap "" PIPE

traced='0 gameState 1
0 raceState 0
0 numParticipants 1
0 viewedParticipantIndex 0
0 participant 0 name Tester
0 participant 0 racePosition 2
0 participant 0 currentLap 4
0 maxRpm 8000.4
0 rpm 7512.3
0 speed 34.2
0 gear 3
0 waterTempCelsius 88.6
0 fuelCapacity 60
0 fuelLevel 0.5
1500 raceState 2
3500 lastLapTime 92.35
3500 bestLapTime 91.8
3500 splitTimeAhead 1.2345
5000 raceState 3
6500 gameState 0
6600 gameState 0'

# One session: NAME CLI_BUILD CONFIG SCENARIO BOARD_OPTIONS... ; CONFIG and SCENARIO name the
# variables that hold them. The results go to $work/NAME-<old|new>/result.
session() {
  local name=$1 build=$2 config=${!3} scenario=${!4}
  shift 4
  local side
  side=$([ "$build" = "$old" ] && echo old || echo new)
  local dir="$work/$name-$side"
  mkdir -p "$dir"
  local block="tachyra-sbs-$$-$name-$side"
  printf '%b' "$config" >"$dir/config.cfg"
  mkfifo "$dir/board-input"
  local board_pid board_port
  start_board pids "$dir/board-input" "$dir/board.out" 100 0.05 7 -- \
    env XDG_RUNTIME_DIR="$dir" "$board" --name board --log "$dir/frames.log" "$@" || true
  local port=$board_port
  local sim_pid=
  if [ "$scenario" = short-block ]; then
    truncate -s 4096 "/dev/shm/$block"
  elif [ -n "$scenario" ]; then
    printf '%s\n' "$scenario" >"$dir/race.scenario"
    "$sim" --scenario "$dir/race.scenario" --block-name "$block" --hold >"$dir/sim.out" 2>&1 &
    sim_pid=$!
    pids+=("$sim_pid")
  fi
  (cd "$dir" && exec "$build/tools/cli/tachyra-cli" --port "$port" --block-name "$block") \
    >"$dir/cli.out" 2>"$dir/cli.err" &
  local cli_pid=$!
  pids+=("$cli_pid")
  case "$name" in
    button)
      # Button 2 once the traced frame is there; the game then ends by itself.
      for _ in $(seq 200); do grep -q 'CC7512' "$dir/frames.log" 2>/dev/null && break; sleep 0.05; done
      echo "press 2" >&7
      ;;
    signal)
      for _ in $(seq 200); do grep -q 'CC7512' "$dir/frames.log" 2>/dev/null && break; sleep 0.05; done
      kill -INT "$cli_pid"
      ;;
  esac
  local code=0
  for _ in $(seq 400); do kill -0 "$cli_pid" 2>/dev/null || break; sleep 0.05; done
  if kill -0 "$cli_pid" 2>/dev/null; then
    echo "the bridge did not end within 20 s" >>"$dir/cli.out"
    kill -KILL "$cli_pid"
  fi
  wait "$cli_pid" || code=$?
  echo "quit" 2>/dev/null >&7 || true
  exec 7>&-
  kill "$board_pid" 2>/dev/null || true
  [ -n "$sim_pid" ] && kill "$sim_pid" 2>/dev/null
  wait "$board_pid" 2>/dev/null || true
  [ -n "$sim_pid" ] && { wait "$sim_pid" 2>/dev/null || true; }
  rm -f "/dev/shm/$block"
  {
    echo "exit $code"
    sed "s|$port|PORT|g" "$dir/cli.out"
    echo "-- frames"
    # "TIME in FRAME" lines; runs of one frame count once, since the pass rate is not behaviour.
    sed -n 's/^.* in //p' "$dir/frames.log" | uniq
    echo "-- config.cfg"
    sed "s|$port|PORT|g" "$dir/config.cfg" | od -c
    echo "-- buttons.cfg"
    if [ -f "$dir/buttons.cfg" ]; then od -c "$dir/buttons.cfg"; fi
  } >"$dir/result"
}

one='PORT\r\nMetric\r\nRPM\r\n1\r\n100\r\n5\r\n'
two='PORT\r\nMetric\r\nRPM\r\n2\r\n95\r\n7\r\nLap\r\nPosition\r\n'
missing='PORT\r\nFurlongs\r\nRPM\r\n1\r\n100\r\n5\r\n'
race='0 gameState 1
0 raceState 2
0 maxRpm 8000
0 rpm 5000
60000 gameState 0'

shortBlock=short-block
cases=(
  "button one traced"
  "two two traced --modules 2"
  "signal one race"
  "silent one race --silent"
  "short-version one race --short-version"
  "long-lines one race --long-lines"
  "hang-up one race --hang-up-after 6"
  "old-firmware one race --firmware-version 1.3.1"
  "module-count one race --modules 2"
  "missing-choice missing race"
  "short-block one shortBlock"
)
failures=0
for entry in "${cases[@]}"; do
  read -r name config scenario options <<<"$entry"
  for build in "$old" "$new"; do
    # shellcheck disable=SC2086
    session "$name" "$build" "$config" "$scenario" $options
  done
  if diff -u "$work/$name-old/result" "$work/$name-new/result" >"$work/$name.diff"; then
    echo "same: $name ($(head -n 1 "$work/$name-new/result"), $(grep -c . "$work/$name-new/result") lines)"
  else
    echo "DIFFERENT: $name"
    cat "$work/$name.diff"
    failures=$((failures + 1))
  fi
done
[ "$failures" -eq 0 ] && echo "side by side: every session the same" || exit 1
