#!/usr/bin/env bash
# Runs the native suite round after round while every core is kept busy, and lists each test
# that failed even once, with the rounds it failed in. CI machines are shared and loaded: a test
# that passes only on an idle machine is a defect.
#
#   scripts/stress-tests.sh [BUILD [ROUNDS]]    (defaults: build 20)
#
# BUILD is a native build that ./test (or `cmake --build --preset native`) has made; nothing is
# built here. Each round runs CTest as ./test does, with as many jobs as cores, beside one busy
# loop per core. STRESS_HOGS sets the number of busy loops, STRESS_TESTS a CTest name filter
# (-R) for a quicker look at a few tests. Exits 1 when a test failed in any round.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
rounds=${2:-20}
cores=$(nproc)
hogs=${STRESS_HOGS:-$cores}
[ -f "$build/CTestTestfile.cmake" ] || {
  echo "$build is not a build folder with tests: run ./test or cmake --build --preset native first" >&2
  exit 2
}

hog_pids=()
logs=$(mktemp -d "${TMPDIR:-/tmp}/tachyra-stress-XXXXXX")
finish() {
  for pid in "${hog_pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
}
trap finish EXIT
trap 'exit 130' INT TERM
for _ in $(seq "$hogs"); do
  # A busy loop in a shell of its own: no file, no memory, only the processor.
  bash -c 'while :; do :; done' &
  hog_pids+=("$!")
done

filter=()
[ -n "${STRESS_TESTS:-}" ] && filter=(-R "$STRESS_TESTS")
echo "$rounds rounds of the native suite in $build, $cores jobs beside $hogs busy loops; logs in $logs"
start=$SECONDS
for round in $(seq "$rounds"); do
  log=$logs/round-$round.log
  if ctest --test-dir "$build" -j"$cores" -LE wine --output-on-failure "${filter[@]}" >"$log" 2>&1; then
    result=passed
  else
    result="FAILED: $(sed -n 's/^[[:space:]]*[0-9]* - \(.*\) (.*)$/\1/p' "$log" | tr '\n' ' ')"
  fi
  echo "[$((SECONDS - start)) s] round $round of $rounds: $result"
done

failures=$(cat "$logs"/round-*.log | sed -n 's/^[[:space:]]*[0-9]* - \(.*\) (.*)$/\1/p' | sort | uniq -c | sort -rn)
if [ -z "$failures" ]; then
  echo "Every test passed in all $rounds rounds."
  exit 0
fi
echo "Tests that failed (rounds out of $rounds; each round's output is in $logs):"
echo "$failures"
exit 1
