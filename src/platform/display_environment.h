// Whether the environment names a display for the windows to open on, asked before the toolkit
// starts: on X and Wayland it needs one named, and without one it would end the program with an
// abort and a page of advice. The build picks the POSIX part or the Win32 one.
#pragma once

namespace tachyra {

// True where the windows open only on a display the environment names (X, Wayland); false on
// Windows, whose desktop is always there.
bool windowsNeedANamedDisplay();

// True when they need one and the environment names none: neither DISPLAY nor WAYLAND_DISPLAY
// is set, and the toolkit's platform (QT_QPA_PLATFORM) is unset, X's or Wayland's.
bool noDisplayNamed();

}  // namespace tachyra
