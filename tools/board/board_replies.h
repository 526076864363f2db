// What the stand-in board answers: the version line, the button line of the buttons held, and
// the misbehaviours tests ask for; and how keys and command lines change the buttons held.
#pragma once

#include <optional>
#include <random>
#include <string>
#include <string_view>

#include "board_options.h"
#include "frame_view.h"

namespace tachyra {

// The three fields of the button line, as texts. "0" is no button: like "1", it leaves the
// display on the window's choice.
struct HeldButtons {
  std::string module1 = "0";
  std::string module2Left = "0";   // module-2 buttons 1..4 as "1".."4"
  std::string module2Right = "0";  // module-2 buttons 5..8 as "1".."4"
};

// "m1" with one module, "m1:m2left:m2right" with two.
std::string composeButtonReply(const HeldButtons& held, int modules);

enum class KeyEffect { Changed, Quit, Ignored };

// '1'..'8' module-1 buttons, 'q' 'w' 'e' 'r' module-2 buttons 1..4, 'a' 's' 'd' 'f' module-2
// buttons 5..8, 'x' quits. A key holds its button until pressed again or another button of
// the same field is pressed.
KeyEffect applyKey(char key, HeldButtons& held);

// A command line read when input is not a terminal.
struct BoardCommand {
  enum class Kind { Press, Quit, Invalid };
  Kind kind = Kind::Invalid;
  HeldButtons held;   // for Press: fields not given are "0"
  std::string error;  // for Invalid
};
BoardCommand parseCommand(std::string_view line);

// The line (without its line feed) the board sends in answer to a frame, or none.
std::optional<std::string> answerFor(const FrameView& frame, const BoardOptions& options,
                                     const HeldButtons& held, std::mt19937& random);

}  // namespace tachyra
