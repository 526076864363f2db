// The board's end of a line whose other end is the port under test, for the serial port's
// contract tests: a pseudo-terminal pair on POSIX, a pair of relayed COM ports on Win32. Each
// system's BoardLine has the same members:
//
//   shortTimeout, slack, hangUpNoticedWithin, busyRounds   the system's timing, see there
//   portName()          what the port under test opens
//   openPort(port)      opens it, with nothing left on the line from an earlier run
//   send(bytes)         the board sends; false when not all went within the time
//   receive(count)      what the board receives until count bytes or the time is up
//   drain()             what still arrives until the line is quiet
//   settle(count)       returns once count bytes from the board wait at the port's end
//   canHangUp()         whether hangUp() can be done on this machine
//   hangUp()            the board goes away
//
// and takeBoardLine(line) sets one up for the running test, or skips or fails it.
#pragma once

#ifdef _WIN32
#include "support/platform/board_line_win32.h"
#else
#include "support/platform/board_line_posix.h"
#endif
