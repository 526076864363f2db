# shellcheck shell=bash
# Starting a board (the stand-in tachyra-board or the simulated firmware) on a virtual port of its
# own, for the scripts that run a session: sourced, not run.
#
#   start_board PIDS INPUT OUTPUT TRIES PAUSE [WRITER_FD] -- COMMAND [ARGUMENTS...]
#
# Starts COMMAND in the background with its standard input from INPUT and its standard output
# and error in OUTPUT, adds its id to the caller's array named PIDS (what the caller ends on
# exit) and sets board_pid to it. Where INPUT is a named pipe, give WRITER_FD: the script's end
# of the pipe is opened on that descriptor once the board opens its own (neither open returns
# before the other). Then it waits, TRIES times PAUSE seconds at most, for the board's first
# line, the path of its virtual port, sets board_port to it and returns 0; without a line by
# then board_port is empty and it returns 1, and the caller says what it must. Run it in the
# script's own shell, not in $(...): the ids and the descriptor must reach the caller.
# shellcheck disable=SC2034  # board_pid and board_port are what it gives the caller
start_board() {
  local -n board_pids_=$1
  local input=$2 output=$3 tries=$4 pause=$5 writer=
  shift 5
  if [ "$1" != -- ]; then
    writer=$1
    shift
  fi
  shift
  "$@" <"$input" >"$output" 2>&1 &
  board_pid=$!
  board_pids_+=("$board_pid")
  if [ -n "$writer" ]; then
    eval "exec $writer>\"\$input\""
  fi
  local _
  for _ in $(seq "$tries"); do
    [ -s "$output" ] && break
    sleep "$pause"
  done
  board_port=
  [ -s "$output" ] || return 1
  board_port=$(head -n 1 "$output")
}
