// tachyra-preview: shows on the terminal the frames the dashboard would get from the running
// simulator, without a board. Every display shows its default choice; no button is pressed.
#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "link/running_pass.h"
#include "platform/sleeper.h"
#include "platform/window.h"
#include "telemetry/counters.h"
#include "telemetry/mapped_block.h"
#include "version.h"

namespace {

std::atomic<bool> stopRequested{false};

void requestStop(int) {
  stopRequested = true;
}

class TerminalWindow final : public tachyra::Window {
 public:
  void setStatus(std::string_view text) override {
    if (text != status_) std::printf("status: %.*s\n", static_cast<int>(text.size()), text.data());
    status_ = text;
  }
  void showMessage(std::string_view text, std::string_view caption, tachyra::MessageIcon) override {
    std::fprintf(stderr, "%.*s: %.*s\n", static_cast<int>(caption.size()), caption.data(),
                 static_cast<int>(text.size()), text.data());
  }
  void setBusyCursor(bool) override {}
  // Everything runs on the one thread of this tool.
  void post(std::function<void()> task) override { task(); }

 private:
  std::string status_;
};

void printUsage() {
  std::printf(
      "Usage: tachyra-preview [--two-modules]\n"
      "Waits for the simulator's shared memory and prints the frame of every pass.\n"
      "Ctrl-C ends it.\n");
}

}  // namespace

int main(int argc, char** argv) {
  tachyra::SettingsSnapshot settings{.portName = "",
                                     .unit = "Metric",
                                     .display = "RPM",
                                     .module = 0,
                                     .ldisplay = "Lap",
                                     .rdisplay = "Position",
                                     .thresholds = tachyra::ledThresholdsFromSliders(100, 5),
                                     .indexes = {}};
  for (int arg = 1; arg < argc; ++arg) {
    if (std::strcmp(argv[arg], "--two-modules") == 0) {
      settings.module = 1;
    } else {
      printUsage();
      return std::strcmp(argv[arg], "--help") == 0 ? 0 : 2;
    }
  }
  std::signal(SIGINT, requestStop);
  std::signal(SIGTERM, requestStop);

  std::printf("tachyra-preview %.*s\n", static_cast<int>(tachyra::ver.size()), tachyra::ver.data());
  TerminalWindow window;
  tachyra::Sleeper& sleeper = tachyra::systemSleeper();
  window.setStatus("Waiting for Game");
  std::optional<tachyra::MappingHandle> handle;
  while (!stopRequested && !(handle = tachyra::openSharedMemory())) sleeper.sleepMs(500);
  if (!handle) return 0;
  tachyra::MapOutcome mapped = tachyra::mapSharedMemory(*handle);
  if (!mapped.block) {
    window.showMessage(tachyra::mapFailureText(mapped.errorCode), tachyra::mapFailureCaption,
                       tachyra::MessageIcon::Error);
    return 1;
  }
  const tachyra::SharedMemory* view = &mapped.block->view();

  const tachyra::ButtonTable buttons{};
  tachyra::RunState state = tachyra::startRunState();
  while (!stopRequested && view->gameState() != 0) {
    tachyra::i.fetch_add(1);
    const auto kind = tachyra::composeRunningPass(*view, settings, buttons, state);
    std::printf("%s\n", state.frame.c_str());
    window.setStatus("Game is running. Welcome " + state.sample.driverName);
    sleeper.sleepMs(kind == tachyra::PassFrame::Running ? 100 : 500);
  }
  mapped.block.reset();
  std::printf("%.*s\n", static_cast<int>(tachyra::resetFrame(settings.module).size()),
              tachyra::resetFrame(settings.module).data());
  return 0;
}
