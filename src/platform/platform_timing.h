// Every pause and time-out of the platform layer, each with the reason it exists. The serial
// port's own waits follow the deadline of the operation; these are the limits around them.
#pragma once

namespace tachyra::timing {

// The write and read time-outs of a port nobody has set them on yet: what the main window's
// port starts with, before the connection sets its own.
inline constexpr int initialPortTimeoutMs = 4000;

// The Win32 port moves bytes in short slices, because not every driver honours every comm
// time-out: Wine, for one, ignores the "return what is there, or wait for the first byte" read
// time-out (MAXDWORD/MAXDWORD/constant) and waits for the whole buffer instead. A byte gap
// (interval) with a short total time-out is honoured everywhere. Between slices the port looks
// whether close() has begun, and the loop around them keeps the operation's one deadline.
//
// A read slice ends this long after the last byte came, so a reply is handed over as soon as
// it has arrived rather than at the slice's end.
inline constexpr unsigned win32ReadGapMs = 2;
// The longest read slice: how late a read sees that its deadline has passed.
inline constexpr unsigned win32ReadSliceMs = 20;
// The longest write slice: how late a write sees that its deadline has passed.
inline constexpr unsigned win32WriteSliceMs = 50;
// Past this a slice is cancelled, whatever the driver makes of the comm time-outs: a driver
// that ignores them would otherwise hold the deadline and close() hostage.
inline constexpr unsigned win32SliceBackstopMs = 500;

// The resolution Windows is asked for while pauses run: it ends a sleep on its timer tick,
// every 15.6 ms unless a program asks for a finer one, so a 36 ms pause would last 46.9 ms and
// the dashboard would fall behind the game.
inline constexpr unsigned win32TimerResolutionMs = 1;

}  // namespace tachyra::timing
