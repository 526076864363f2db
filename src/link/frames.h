// The text protocol to the board: every frame the program sends and both replies it reads.
// Frames start and end with ";" and separate their fields with ";"; they are written without a
// line end. Replies are lines ended by a line feed.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "display/display_fields.h"
#include "display/indicator_flags.h"

namespace tachyra {

inline constexpr std::string_view versionRequest = ";VER;";
inline constexpr std::string_view startFrame = ";state1;AA;";
inline constexpr std::string_view standbyFrame = ";CC  on;DDon  ;AA00000;BB-3;state1;";
inline constexpr std::string_view keepAliveFrame = ";state1;";

// The module count as the settings hold it: 0 is one module, any other value two.
inline bool hasTwoModules(std::int32_t module) {
  return module != 0;
}

std::string_view waitingFrame(std::int32_t module);
std::string_view resetFrame(std::int32_t module);

// Replaces `out` with the finished frame: the position on module 1, and with two modules the
// lap-time total and the best lap (tenths of a second) on module 2.
void composeFinishedFrame(std::int32_t position, std::int32_t totalTime, std::int32_t bestTime,
                          std::int32_t module, std::string& out);

// Replaces `out` with the running frame. The module-2 display states are given with two
// modules only.
void composeRunningFrame(const DisplayState& module1Right, std::int32_t speed,
                         const LedValues& leds, std::int32_t gear, const DisplayState* module2Left,
                         const DisplayState* module2Right, std::string& out);

// The board's answer to the version requests, cut at ";": the firmware version and the module
// count it is set up for. A line without ";" is all version and has no module count.
struct VersionReply {
  std::string_view version;
  std::optional<std::string_view> moduleCount;
};
VersionReply splitVersionReply(std::string_view line);

// A line is a version reply once it has 8 characters or more, and a button reply while it has
// 8 or fewer; longer button lines are answered with a keep-alive frame.
inline constexpr std::size_t versionReplyMinLength = 8;
inline constexpr std::size_t buttonReplyMaxLength = 8;

// The board's answer to a running frame, cut at ":". A field the line lacks is absent.
struct ButtonReply {
  std::optional<std::string> module1Button;
  std::optional<std::string> module2LeftButton;
  std::optional<std::string> module2RightButton;
};
// Replaces the fields of `reply` with those of the line; fields beyond the third are ignored.
void splitButtonReply(std::string_view line, ButtonReply& reply);

}  // namespace tachyra
