#include "preview_port.h"

#include "link/frames.h"

namespace tachyra::preview {

void PreviewPort::open(std::string_view) {
  const std::lock_guard lock(mutex_);
  open_ = true;
}

void PreviewPort::close() noexcept {
  const std::lock_guard lock(mutex_);
  open_ = false;
  replies_.clear();
}

bool PreviewPort::isOpen() const {
  const std::lock_guard lock(mutex_);
  return open_;
}

void PreviewPort::write(std::string_view text) {
  {
    const std::lock_guard lock(mutex_);
    if (!open_) throw PortError(PortErrorKind::InvalidOperation, "the port is not open");
    // Running and keep-alive frames begin with the running state field; the board answers
    // them with the buttons held, "1" for none on each module.
    if (text.starts_with(";state1;") && text != startFrame) replies_.push_back(noButton_);
  }
  print_(text);
}

std::string PreviewPort::readLine() {
  const std::lock_guard lock(mutex_);
  if (!open_) throw PortError(PortErrorKind::InvalidOperation, "the port is not open");
  if (replies_.empty()) throw PortError(PortErrorKind::Timeout, "no reply");
  std::string reply = std::move(replies_.front());
  replies_.pop_front();
  return reply;
}

void PreviewPort::discardInput() {
  const std::lock_guard lock(mutex_);
  replies_.clear();
}

}  // namespace tachyra::preview
