// The stand-in board's view of the frames: one line per frame for a log or a pipe, and a block
// redrawn in place for a terminal, which keeps showing each field until a frame changes it, as
// the modules' displays would.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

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

class BoardScreen {
 public:
  void show(const FrameView& view, std::string_view frame, const std::optional<std::string>& reply);
  void setHeld(std::string reply) { held_ = std::move(reply); }
  // The block's lines, always the same number of them.
  std::vector<std::string> lines() const;

 private:
  FrameView last_;  // the fields as last carried, kind of the last frame
  std::string lastFrame_;
  std::optional<std::string> lastReply_;
  std::string held_;
  unsigned long frames_ = 0;
};

}  // namespace tachyra
