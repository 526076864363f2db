#include "frame_reader.h"

namespace tachyra {

std::vector<std::string> FrameReader::feed(std::string_view chunk) {
  std::vector<std::string> frames;
  // A ";" held from the last chunk may meet a ";" at the start of this one.
  std::size_t searchFrom = pending_.empty() ? 0 : pending_.size() - 1;
  pending_.append(chunk);
  std::size_t start = 0;
  for (std::size_t joint = pending_.find(";;", searchFrom); joint != std::string::npos;
       joint = pending_.find(";;", start)) {
    frames.push_back(pending_.substr(start, joint + 1 - start));
    start = joint + 1;
  }
  pending_.erase(0, start);
  if (pending_.size() >= maxPending) {
    frames.push_back(std::move(pending_));
    pending_.clear();
  }
  return frames;
}

std::optional<std::string> FrameReader::takeIfComplete() {
  if (pending_.empty() || pending_.back() != ';') return std::nullopt;
  return takeRest();
}

std::optional<std::string> FrameReader::takeRest() {
  if (pending_.empty()) return std::nullopt;
  std::string frame = std::move(pending_);
  pending_.clear();
  return frame;
}

}  // namespace tachyra
