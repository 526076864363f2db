#include "frame_input.h"

#include <string.h>

namespace tachyra {

FrameInput::FrameInput(uint8_t runningFields) : runningFields_(runningFields) {}

void FrameInput::reset() {
  length_ = 0;
  fieldStart_ = 0;
  fields_ = 0;
  first_ = Unknown;
  last_ = 0;
  dropping_ = false;
}

void FrameInput::openFrame() {
  reset();
  text_[0] = ';';
  length_ = 1;
  fieldStart_ = 1;
  last_ = ';';
}

FrameInput::Kind FrameInput::take(char c) {
  if (complete_) {
    complete_ = false;
    if (reopen_) {
      reopen_ = false;
      openFrame();
    } else {
      reset();
    }
  }
  const bool joint = c == ';' && last_ == ';';
  if (dropping_) {
    // The second ";" of a joint opens the next frame; all before it is gone.
    if (joint) {
      openFrame();
    } else {
      last_ = c;
    }
    return None;
  }
  if (length_ == 0) {
    if (c == ';') {
      openFrame();
    } else {
      dropping_ = true;
      last_ = c;
    }
    return None;
  }
  if (joint) {
    const Kind kind = lineEnded();
    if (kind == None) {
      openFrame();
      return None;
    }
    complete_ = true;
    reopen_ = true;
    return kind;
  }
  if (length_ == maxLength) {
    dropping_ = true;
    last_ = c;
    return None;
  }
  text_[length_++] = c;
  last_ = c;
  if (c != ';') return None;
  ++fields_;
  const Kind kind = fieldEnded();
  fieldStart_ = length_;
  if (kind != None) complete_ = true;
  return kind;
}

FrameInput::Kind FrameInput::endLine() {
  if (!open()) return None;
  const Kind kind = dropping_ ? None : lineEnded();
  if (kind == None) {
    reset();
  } else {
    complete_ = true;
  }
  return kind;
}

bool FrameInput::fieldIs(const char* word) const {
  const uint8_t length = length_ - 1 - fieldStart_;
  return strlen(word) == length && memcmp(text_ + fieldStart_, word, length) == 0;
}

FrameInput::Kind FrameInput::fieldEnded() {
  if (fields_ == 1) {
    if (fieldIs("VER")) return VersionRequest;
    first_ = fieldIs("state1") ? State1 : Tagged;
    return None;
  }
  if (first_ == State1) {
    if (fields_ == 2 && fieldIs("AA")) return Start;
    return fields_ == runningFields_ ? Answered : None;
  }
  // Standby, waiting, finished and reset frames close with their state field.
  if (fieldIs("state1") || fieldIs("state0")) return Shown;
  return None;
}

FrameInput::Kind FrameInput::lineEnded() const {
  // The program waits for an answer after a keep-alive or running frame, and only then falls
  // quiet with one open: a running frame cut short is answered all the same.
  if (first_ == State1 && last_ == ';') return Answered;
  return None;
}

}  // namespace tachyra
