// The build's serial port: one guard around the system's device part (serial_device.h).
//
// The guard lets open() and close() come from any thread at any time. Every operation holds a
// Use for as long as it touches the device; close() marks the port closing, wakes the device
// so that every wait on it ends promptly, waits until no Use is held and only then gives the
// device back, so nothing is used after close and nothing is closed twice. The one reader's
// pending bytes are cut into lines here, and each write or line has one deadline however many
// transfers it takes.
#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>

#include "platform/pending_lines.h"
#include "platform/platform_timing.h"
#include "platform/serial_device.h"
#include "platform/serial_port.h"

namespace tachyra {
namespace {

// The most one read transfer takes from the system.
constexpr std::size_t readChunkBytes = 4096;

PortError writeTimeout() {
  return PortError(PortErrorKind::Timeout, "the write did not finish within its time-out");
}

PortError readTimeout() {
  return PortError(PortErrorKind::Timeout, "no line arrived within the read time-out");
}

class SystemSerialPort final : public SerialPort {
 public:
  SystemSerialPort() = default;
  ~SystemSerialPort() override { close(); }
  SystemSerialPort(const SystemSerialPort&) = delete;
  SystemSerialPort& operator=(const SystemSerialPort&) = delete;

  void open(std::string_view name) override {
    std::unique_lock lock(mutex_);
    idle_.wait(lock, [this] { return !closing_; });
    if (device_) throw PortError(PortErrorKind::InvalidOperation, "the port is already open");
    device_ = std::make_unique<SerialDevice>(name);
    pending_.clear();
  }

  void close() noexcept override {
    std::unique_lock lock(mutex_);
    idle_.wait(lock, [this] { return !closing_; });
    if (!device_) return;
    closing_ = true;
    device_->wake();
    idle_.wait(lock, [this] { return users_ == 0; });
    std::unique_ptr<SerialDevice> device = std::move(device_);
    pending_.clear();
    // Giving the device back may wait for its output to drain; isOpen() need not wait for that.
    lock.unlock();
    device.reset();
    lock.lock();
    closing_ = false;
    idle_.notify_all();
  }

  bool isOpen() const override {
    const std::lock_guard lock(mutex_);
    return device_ != nullptr && !closing_;
  }

  void setWriteTimeoutMs(int milliseconds) override { writeTimeoutMs_ = std::max(milliseconds, 0); }
  void setReadTimeoutMs(int milliseconds) override { readTimeoutMs_ = std::max(milliseconds, 0); }

  void write(std::string_view text) override {
    const Use use(*this);
    const auto deadline = SerialClock::now() + std::chrono::milliseconds(writeTimeoutMs_.load());
    std::size_t done = 0;
    while (done < text.size()) {
      const Transfer moved = use.device().writeSome(text.substr(done), deadline);
      done += moved.bytes;
      if (done < text.size() && moved.deadlinePassed) throw writeTimeout();
    }
  }

  std::string readLine() override {
    const std::lock_guard reader(readMutex_);
    const Use use(*this);
    const auto deadline = SerialClock::now() + std::chrono::milliseconds(readTimeoutMs_.load());
    // A line that the last transfer completed still counts when the deadline has passed.
    bool deadlinePassed = false;
    for (;;) {
      if (auto line = takeLine(pending_)) return std::move(*line);
      if (deadlinePassed) throw readTimeout();
      char chunk[readChunkBytes];
      const Transfer got = use.device().readSome(chunk, deadline);
      pending_.append(chunk, got.bytes);
      deadlinePassed = got.deadlinePassed;
    }
  }

  void discardInput() override {
    const std::lock_guard reader(readMutex_);
    const Use use(*this);
    use.device().discardInput();
    pending_.clear();
  }

 private:
  // Holds the device for one operation; close() waits until none is held.
  class Use {
   public:
    explicit Use(SystemSerialPort& port) : port_(port) {
      const std::lock_guard lock(port.mutex_);
      if (!port.device_ || port.closing_) {
        throw PortError(PortErrorKind::InvalidOperation, "the port is not open");
      }
      device_ = port.device_.get();
      ++port.users_;
    }
    ~Use() {
      const std::lock_guard lock(port_.mutex_);
      if (--port_.users_ == 0) port_.idle_.notify_all();
    }
    Use(const Use&) = delete;
    Use& operator=(const Use&) = delete;

    SerialDevice& device() const { return *device_; }

   private:
    SystemSerialPort& port_;
    SerialDevice* device_ = nullptr;
  };

  mutable std::mutex mutex_;
  std::condition_variable idle_;  // closing_ ended, or users_ reached 0
  std::unique_ptr<SerialDevice> device_;
  bool closing_ = false;
  int users_ = 0;  // operations holding device_

  // The one reader's: touched only while a Use is held, or by open() and close() under mutex_
  // while no Use is.
  std::mutex readMutex_;
  std::string pending_;

  std::atomic<int> writeTimeoutMs_{timing::initialPortTimeoutMs};
  std::atomic<int> readTimeoutMs_{timing::initialPortTimeoutMs};
};

}  // namespace

std::unique_ptr<SerialPort> makeSystemSerialPort() {
  return std::make_unique<SystemSerialPort>();
}

}  // namespace tachyra
