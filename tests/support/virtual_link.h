// Stand-ins for a whole connection in virtual time: a clock that sleeps by moving forward, a
// board that answers frames by a script, and the simulator's block in test memory. A race of
// many minutes runs in milliseconds.
#pragma once

#include <atomic>
#include <chrono>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/serial_port.h"
#include "platform/sleeper.h"
#include "support/telemetry/block_fixture.h"
#include "support/virtual_sleeper.h"
#include "telemetry/shared_memory.h"

namespace tachyra::test_support {

// A board that speaks only when spoken to: each frame written may queue reply lines, chosen by
// `answer`. A read with nothing queued waits out the read time-out in virtual time and fails.
class ScriptedBoard final : public SerialPort {
 public:
  explicit ScriptedBoard(VirtualSleeper& clock) : clock_(clock) {}

  void open(std::string_view name) override {
    const std::lock_guard lock(mutex_);
    if (open_) throw PortError(PortErrorKind::InvalidOperation, "already open");
    if (openError) throw PortError(*openError, "open failed");
    open_ = true;
    openedName_ = name;
  }
  void close() noexcept override {
    const std::lock_guard lock(mutex_);
    open_ = false;
    pending_.clear();
  }
  bool isOpen() const override {
    const std::lock_guard lock(mutex_);
    return open_;
  }
  void setWriteTimeoutMs(int milliseconds) override { writeTimeoutMs = milliseconds; }
  void setReadTimeoutMs(int milliseconds) override { readTimeoutMs = milliseconds; }

  void write(std::string_view text) override {
    std::function<std::vector<std::string>(std::string_view)> respond;
    {
      const std::lock_guard lock(mutex_);
      if (!open_) throw PortError(PortErrorKind::InvalidOperation, "closed");
      if (failWritesAfter && frames_.size() >= *failWritesAfter) {
        throw PortError(writeErrorKind, "write failed");
      }
      frames_.emplace_back(text);
      respond = answer;
    }
    if (!respond) return;
    for (std::string& line : respond(text)) queue(std::move(line));
  }

  std::string readLine() override {
    {
      const std::lock_guard lock(mutex_);
      if (!open_) throw PortError(PortErrorKind::InvalidOperation, "closed");
      if (!pending_.empty()) {
        std::string line = std::move(pending_.front());
        pending_.pop_front();
        return line;
      }
    }
    clock_.advance(readTimeoutMs);
    throw PortError(PortErrorKind::Timeout, "no line within the read time-out");
  }

  void discardInput() override {
    const std::lock_guard lock(mutex_);
    pending_.clear();
    ++discards_;
  }

  // A line the board sends, as if unasked.
  void queue(std::string line) {
    const std::lock_guard lock(mutex_);
    pending_.push_back(std::move(line));
  }

  std::vector<std::string> frames() const {
    const std::lock_guard lock(mutex_);
    return frames_;
  }
  std::string openedName() const {
    const std::lock_guard lock(mutex_);
    return openedName_;
  }
  int discards() const {
    const std::lock_guard lock(mutex_);
    return discards_;
  }

  // Set before the board is used. It is copied for every frame (and called outside the
  // board's lock), so state it keeps between frames belongs outside it, e.g. in a shared_ptr.
  std::function<std::vector<std::string>(std::string_view frame)> answer;
  std::optional<PortErrorKind> openError;
  std::optional<std::size_t> failWritesAfter;  // frames written before writes fail
  PortErrorKind writeErrorKind = PortErrorKind::Io;
  std::atomic<int> writeTimeoutMs{4000};
  std::atomic<int> readTimeoutMs{4000};

 private:
  VirtualSleeper& clock_;
  mutable std::mutex mutex_;
  bool open_ = false;
  std::string openedName_;
  std::vector<std::string> frames_;
  std::deque<std::string> pending_;
  int discards_ = 0;
};

// The board's firmware as it should answer: its version to each version request, and the
// buttons held (a settable text) to each running and keep-alive frame.
inline std::function<std::vector<std::string>(std::string_view)> firmwareAnswers(
    std::string version, std::shared_ptr<std::string> buttons) {
  return [version, buttons](std::string_view frame) -> std::vector<std::string> {
    if (frame == ";VER;") return {version};
    // Running frames and keep-alive frames begin with the state field; the start frame does
    // too but asks for nothing.
    if (frame.starts_with(";state1;") && frame != ";state1;AA;") return {*buttons};
    return {};
  };
}

// The simulator's block in test memory, published after a number of failed opens.
class TestBlockSystem final : public SharedMemorySystem {
 public:
  TestBlockSystem() = default;
  explicit TestBlockSystem(const BlockLayout& layout) : block(layout) {}

  std::optional<MappingHandle> openMapping(const char* name) override {
    const std::lock_guard lock(mutex_);
    calls_.push_back(std::string("open ") + name);
    if (blockNameOf(block.layout().kind) != std::string_view(name)) return std::nullopt;
    if (opensBeforeBlock > 0) {
      --opensBeforeBlock;
      return std::nullopt;
    }
    return MappingHandle{42};
  }
  MapResult mapView(MappingHandle, std::size_t) override {
    const std::lock_guard lock(mutex_);
    calls_.emplace_back("map");
    if (mapError) return {nullptr, *mapError};
    return {block.view().data(), 0};
  }
  void closeHandle(MappingHandle) override {
    const std::lock_guard lock(mutex_);
    calls_.emplace_back("close");
  }
  void unmapView(const std::byte*, std::size_t) override {
    const std::lock_guard lock(mutex_);
    calls_.emplace_back("unmap");
  }
  std::vector<std::string> calls() const {
    const std::lock_guard lock(mutex_);
    return calls_;
  }

  TestBlock block;  // opened by the name of its layout's game
  int opensBeforeBlock = 0;
  std::optional<std::uint32_t> mapError;

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> calls_;
};

}  // namespace tachyra::test_support
