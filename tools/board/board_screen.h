// The stand-in board's view of the frames: one line per frame for a log or a pipe, and a block
// redrawn in place for a terminal, which shows the modules as the firmware would draw them.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "dashboard.h"
#include "frame_view.h"

namespace tachyra {

// Bytes outside printable ASCII as \xNN, so that a stray byte cannot move the cursor.
std::string escapeBytes(std::string_view bytes);

// The display's tag and its text in an eight-character box, padded, never cut:
// "CC[7512    ]".
std::string displayBox(const DisplayText& display);

// "[#####---]" for stage 5.
std::string shiftBar(int stage);

// The frame on one line: its kind, then each field it carries, then the reply.
std::string describeFrame(const FrameView& view, std::string_view frame,
                          const std::optional<std::string>& reply);

// The block a terminal shows: the last frame, then each module as the firmware draws it (its
// own drawing code, built for the host), the reply and the buttons held.
class BoardScreen {
 public:
  explicit BoardScreen(int modules = 1);

  void show(const FrameView& view, std::string_view frame, const std::optional<std::string>& reply);
  void setHeld(std::string reply) { held_ = std::move(reply); }
  // The block's lines at `nowMs` (the shift light and the warnings flash), always the same
  // number of them for the board's module count.
  std::vector<std::string> lines(unsigned long nowMs = 0) const;

 private:
  int modules_;
  Dashboard dashboard_;
  FrameKind lastKind_ = FrameKind::Unknown;
  std::string lastFrame_;
  std::optional<std::string> lastReply_;
  std::string held_;
  unsigned long frames_ = 0;
};

}  // namespace tachyra
