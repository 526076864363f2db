// The board's firmware played on a thread of its own over the master side of a PtyPair: it
// records every frame the program writes, with the moment it arrived, and answers as the
// firmware does, or misbehaves as a test asks. Every wait is bounded.
#pragma once

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "support/platform/pty_pair.h"

namespace tachyra::test_support {

class StandInBoard {
 public:
  using Clock = std::chrono::steady_clock;
  using Ms = std::chrono::milliseconds;

  enum class Mode {
    Firmware,          // the version line to a version request, the button line to running and
                       // keep-alive frames, nothing to any other frame
    Silent,            // answers nothing
    LongLinesOnly,     // a line too long for any reply, to every frame
    ShortVersionOnly,  // a version line too short to count, to every version request
  };

  static constexpr std::string_view longLine = "garbage-line-longer-than-eight";
  static constexpr std::string_view shortVersionLine = "1.3.2";

  struct Frame {
    std::string text;
    Clock::time_point at;               // when the first of the bytes it came with was read
    std::optional<std::string> answer;  // the line sent back, without its line feed
  };

  // A frame ends where ";;" joins it to the next, or where no byte has followed for `quiet`.
  // The program writes each frame with one write, so a board that must answer at once can take
  // every read that ends with ";" as ended (quiet zero).
  explicit StandInBoard(PtyPair& pty, Ms quiet = Ms(3)) : pty_(pty), quiet_(quiet) {
    wake_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wake_ < 0) throw std::runtime_error("cannot create the board's wake-up descriptor");
    thread_ = std::thread([this] { serve(); });
  }
  ~StandInBoard() {
    stop();
    ::close(wake_);
  }
  StandInBoard(const StandInBoard&) = delete;
  StandInBoard& operator=(const StandInBoard&) = delete;

  void setMode(Mode mode) {
    const std::lock_guard lock(mutex_);
    mode_ = mode;
  }
  void setVersionLine(std::string line) {
    const std::lock_guard lock(mutex_);
    versionLine_ = std::move(line);
  }
  void setButtonLine(std::string line) {
    const std::lock_guard lock(mutex_);
    buttonLine_ = std::move(line);
  }
  // Without it the board answers only the first of version requests that follow each other,
  // as if the second came while it was still busy with the first.
  void answerBothVersionRequests(bool both) {
    const std::lock_guard lock(mutex_);
    answerBoth_ = both;
  }
  // The board goes away (closes the master) once it has received this many frames, without
  // answering the last.
  void hangUpAfter(std::size_t frames) {
    const std::lock_guard lock(mutex_);
    hangUpAfter_ = frames;
  }

  std::vector<Frame> frames() const {
    const std::lock_guard lock(mutex_);
    return frames_;
  }
  bool hungUp() const {
    const std::lock_guard lock(mutex_);
    return hungUp_;
  }

  // True once the frames received satisfy the condition; false when the time ran out first.
  bool waitUntil(const std::function<bool(const std::vector<Frame>&)>& condition,
                 Ms within = Ms(2000)) const {
    std::unique_lock lock(mutex_);
    return received_.wait_for(lock, within, [&] { return condition(frames_); });
  }
  bool waitForFrames(std::size_t count, Ms within = Ms(2000)) const {
    return waitUntil([count](const std::vector<Frame>& frames) { return frames.size() >= count; },
                     within);
  }

  // Ends the board's thread: at once when it waits for bytes, after at most one answer's
  // bounded write otherwise.
  void stop() {
    if (!thread_.joinable()) return;
    const std::uint64_t one = 1;
    [[maybe_unused]] const auto written = ::write(wake_, &one, sizeof one);
    thread_.join();
  }

 private:
  void serve() {
    std::string bytes;
    Clock::time_point firstByteAt;
    for (;;) {
      // Bytes read and not yet taken as frames wait only for the quiet time; a board that
      // answers at once still gives a frame cut short by the pty a moment to be completed.
      const int timeout = bytes.empty() ? -1 : std::max(static_cast<int>(quiet_.count()), 1);
      pollfd watched[2] = {{pty_.master(), POLLIN, 0}, {wake_, POLLIN, 0}};
      const int ready = ::poll(watched, 2, timeout);
      if (ready < 0 && errno != EINTR) return;
      if (watched[1].revents != 0) return;
      if (ready == 0) {
        if (!takeFrames(bytes, firstByteAt)) return;
        continue;
      }
      if ((watched[0].revents & POLLIN) == 0) {
        // Nothing to read yet the master is not quiet (a hang-up): do not spin on it.
        std::this_thread::sleep_for(Ms(1));
        continue;
      }
      const bool wasEmpty = bytes.empty();
      if (readAll(bytes) && wasEmpty) firstByteAt = Clock::now();
      if (quiet_.count() == 0 && !bytes.empty() && bytes.back() == ';') {
        if (!takeFrames(bytes, firstByteAt)) return;
      }
    }
  }

  // Appends everything the master has now; false when nothing was read.
  bool readAll(std::string& bytes) {
    bool any = false;
    char chunk[4096];
    for (;;) {
      const ssize_t count = ::read(pty_.master(), chunk, sizeof chunk);
      if (count <= 0) return any;
      bytes.append(chunk, static_cast<std::size_t>(count));
      any = true;
    }
  }

  // Cuts the bytes into frames at every ";;", records and answers each; false once the board
  // has hung up.
  bool takeFrames(std::string& bytes, Clock::time_point at) {
    std::size_t start = 0;
    while (start < bytes.size()) {
      std::size_t end = bytes.find(";;", start);
      end = end == std::string::npos ? bytes.size() : end + 1;
      if (!take(bytes.substr(start, end - start), at)) return false;
      start = end;
    }
    bytes.clear();
    return true;
  }

  bool take(std::string text, Clock::time_point at) {
    std::optional<std::string> answer;
    bool hangUp = false;
    {
      const std::lock_guard lock(mutex_);
      answer = answerFor(text);
      const bool afterVersionRequest = lastWasVersionRequest_;
      lastWasVersionRequest_ = text == ";VER;";
      if (lastWasVersionRequest_ && afterVersionRequest && !answerBoth_ &&
          mode_ == Mode::Firmware) {
        answer.reset();
      }
      hangUp = hangUpAfter_ && frames_.size() + 1 >= *hangUpAfter_;
      if (hangUp) answer.reset();
      frames_.push_back({std::move(text), at, answer});
    }
    if (hangUp) {
      pty_.closeMaster();
      const std::lock_guard lock(mutex_);
      hungUp_ = true;
    }
    received_.notify_all();
    if (hangUp) return false;
    if (answer) pty_.send(*answer + "\n");
    return true;
  }

  // Under mutex_.
  std::optional<std::string> answerFor(std::string_view frame) const {
    switch (mode_) {
      case Mode::Silent: return std::nullopt;
      case Mode::LongLinesOnly: return std::string(longLine);
      case Mode::ShortVersionOnly:
        if (frame == ";VER;") return std::string(shortVersionLine);
        return std::nullopt;
      case Mode::Firmware: break;
    }
    if (frame == ";VER;") return versionLine_;
    // Running and keep-alive frames start with the state field; so does the start frame,
    // which asks for nothing.
    if (frame.starts_with(";state1;") && frame != ";state1;AA;") return buttonLine_;
    return std::nullopt;
  }

  PtyPair& pty_;
  const Ms quiet_;
  int wake_ = -1;
  std::thread thread_;

  mutable std::mutex mutex_;
  mutable std::condition_variable received_;
  Mode mode_ = Mode::Firmware;
  std::string versionLine_ = "1.3.2;1;";
  std::string buttonLine_ = "1";
  bool answerBoth_ = false;
  bool lastWasVersionRequest_ = false;
  std::optional<std::size_t> hangUpAfter_;
  bool hungUp_ = false;
  std::vector<Frame> frames_;
};

}  // namespace tachyra::test_support
