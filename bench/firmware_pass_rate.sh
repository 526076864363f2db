#!/usr/bin/env bash
# The pass rate tachyra-cli reaches in a running race against the simulated firmware, beside
# the rate against the board stand-in: running frames a second, counted in each board's log
# between its first and its last running frame. Builds nothing.
#
#   bench/firmware_pass_rate.sh [BUILD_DIR] [MODULES]     build and 1 by default
# SECONDS_TO_MEASURE (default 20) is how long the race runs.
set -euo pipefail
# shellcheck source=scripts/lib/board.sh
. "$(dirname "$0")/../scripts/lib/board.sh"
build=$(realpath "${1:-build}")
modules=${2:-1}
seconds=${SECONDS_TO_MEASURE:-20}
work=$(mktemp -d "${TMPDIR:-/tmp}/tachyra-pass-rate-XXXXXX")
children=()
finish() {
  for pid in "${children[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap finish EXIT INT TERM
export XDG_RUNTIME_DIR=$work
if [ "$modules" = 2 ]; then
  printf 'unused\r\nMetric\r\nRPM\r\n2\r\n100\r\n5\r\nPosition\r\nFuel\r\n' >"$work/config.cfg"
else
  printf 'unused\r\nMetric\r\nRPM\r\n1\r\n100\r\n5\r\n' >"$work/config.cfg"
fi

# Prints the running frames a second that one board's log shows.
measure() {
  local name=$1 log=$work/$1.log
  shift
  local board_pid board_port
  start_board children /dev/null "$work/$name.out" 100 0.1 -- "$@" --log "$log" || true
  local port=$board_port block=tachyra-pass-rate-$$-$name
  printf '0 gameState 1\n0 raceState 2\n0 maxRpm 8000\n0 rpm 7500\n0 speed 30\n0 gear 3\n%d gameState 0\n' \
    "$((seconds * 1000 + 4000))" >"$work/$name.scenario"
  "$build/tools/sim/tachyra-sim" --scenario "$work/$name.scenario" --block-name "$block" \
    >"$work/$name.sim" 2>&1 &
  children+=($!)
  (cd "$work" && timeout $((seconds + 30)) "$build/tools/cli/tachyra-cli" --port "$port" \
    --block-name "$block" >"$work/$name.cli" 2>&1) || true
  awk -v name="$name" '$2 == "in" && $3 ~ /^;state1;C/ { if (!first) first = $1; last = $1; n++ }
    END { if (n < 2) { print name ": no running frames"; exit }
          printf "%-22s %5d running frames in %6.1f s: %5.1f passes a second\n", name, n,
                 (last - first) / 1000, (n - 1) * 1000 / (last - first) }' "$log"
}

image=$build/firmware/tachyra-dashboard-${modules}module.elf
measure firmware "$build/tests/firmware/tachyra-firmware-sim" --firmware "$image" --name firmware
measure stand-in "$build/tools/board/tachyra-board" --name stand-in --modules "$modules"
