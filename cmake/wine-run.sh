#!/bin/sh
# Runs a Windows test program under Wine (the cross build's test runner: WINE PROGRAM ARGS...)
# with its output through a file. The first window a program of a Wine session opens starts
# the session's desktop process, which inherits the program's standard output and error; were
# they CTest's pipe, CTest would wait for that process too, and it lives as long as any other
# test's window does, past the test's time limit.
set -u
wine=$1
shift
out=$(mktemp "${TMPDIR:-/tmp}/tachyra-wine-run-XXXXXX") || exit 1
code=0
"$wine" "$@" >"$out" 2>&1 || code=$?
cat "$out"
rm -f "$out"
exit "$code"
