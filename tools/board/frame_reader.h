// Cuts the bytes the program writes into frames. A frame starts and ends with ";" and has no
// empty field, so ";;" always joins two frames; the program writes each frame with one write,
// so bytes that end with ";" and are followed by a moment of quiet are a whole frame.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tachyra {

class FrameReader {
 public:
  // Bytes that never form a frame are given up once this many have gathered.
  static constexpr std::size_t maxPending = 4096;

  // Takes a chunk as it was read; gives the frames that a ";;" (or the size limit) ended.
  std::vector<std::string> feed(std::string_view chunk);

  // After a moment of quiet: the bytes held, as a frame, when they end with ";".
  std::optional<std::string> takeIfComplete();

  // After a long silence: whatever is held, ended or not, so that stray bytes are shown.
  std::optional<std::string> takeRest();

  bool hasPending() const { return !pending_.empty(); }

 private:
  std::string pending_;
};

}  // namespace tachyra
