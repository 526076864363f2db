// Cuts the bytes from the serial line into the program's frames as they arrive. A frame starts
// and ends with ";" and has no empty field, so ";;" joins two frames; which frame it is, and
// so where it ends, shows in its first fields. A frame that can go on (";state1;" may be all
// of a keep-alive frame or the start of a running frame) ends when the line falls quiet.
#pragma once

#include <stdint.h>

namespace tachyra {

class FrameInput {
 public:
  // The longest frame the program sends, a running frame for two modules with every number
  // at its widest, is 108 bytes; a line longer than this is dropped whole.
  static const uint8_t maxLength = 120;

  enum Kind : uint8_t {
    None,
    VersionRequest,
    Start,     // ";state1;AA;"
    Answered,  // a running or keep-alive frame: the button reply is due
    Shown,     // a frame that only changes the displays: standby, waiting, finished, reset
  };

  // `runningFields`: the fields of a running frame, 5 with one module, 7 with two.
  explicit FrameInput(uint8_t runningFields);

  // Takes one byte; when it completes a frame, the frame's kind, and text() holds the frame
  // until the next call.
  Kind take(char c);

  // The line has been quiet since the last byte: a frame still open ends here.
  Kind endLine();

  // Bytes of an unfinished line are held (or being dropped).
  bool open() const { return !complete_ && (length_ > 0 || dropping_); }

  const char* text() const { return text_; }
  uint8_t length() const { return length_; }

 private:
  enum First : uint8_t { Unknown, State1, Tagged };

  void reset();
  void openFrame();
  Kind fieldEnded();
  Kind lineEnded() const;
  bool fieldIs(const char* word) const;

  const uint8_t runningFields_;
  char text_[maxLength];
  uint8_t length_ = 0;
  uint8_t fieldStart_ = 0;  // where the field being read begins
  uint8_t fields_ = 0;      // fields ended so far
  First first_ = Unknown;
  char last_ = 0;
  bool dropping_ = false;  // the line is too long or does not start with ";"
  bool complete_ = false;  // text() holds a frame the caller has been given
  bool reopen_ = false;    // the ";" that ended the last frame began the next one
};

}  // namespace tachyra
