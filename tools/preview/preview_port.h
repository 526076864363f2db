// The serial port of tachyra-preview: a board that is not there. Every frame written is
// printed as a line, and each running and keep-alive frame is answered as a board that holds no
// button would answer it, so the real worker runs its passes at their real pace.
#pragma once

#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>

#include "platform/serial_port.h"

namespace tachyra::preview {

class PreviewPort final : public SerialPort {
 public:
  // `print` takes each frame written, on the writer's thread. With two modules the answer
  // carries a field for each module-2 display too.
  PreviewPort(std::function<void(std::string_view frame)> print, bool twoModules)
      : print_(std::move(print)), noButton_(twoModules ? "1:1:1" : "1") {}

  void open(std::string_view name) override;
  void close() noexcept override;
  bool isOpen() const override;
  void setWriteTimeoutMs(int) override {}
  void setReadTimeoutMs(int) override {}
  void write(std::string_view text) override;
  // The answer to the last running or keep-alive frame; a time-out when there is none.
  std::string readLine() override;
  void discardInput() override;

 private:
  std::function<void(std::string_view)> print_;
  std::string noButton_;
  mutable std::mutex mutex_;
  bool open_ = false;
  std::deque<std::string> replies_;
};

}  // namespace tachyra::preview
