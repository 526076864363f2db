// tachyra-preview: shows on the terminal the frames the dashboard would get from the running
// simulator, without a board. It runs the bridge's own worker, at its own pace, against a port
// that prints each frame and answers as a board that holds no button, so every display shows
// its default choice. Output lines are those of tachyra-cli plus "frame<TAB>TEXT".
#include <atomic>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <optional>
#include <random>
#include <string>
#include <system_error>
#include <thread>

#include "app/dashboard_state.h"
#include "common/stop_signals.h"
#include "common/usage_error.h"
#include "console_window.h"
#include "link/frames.h"
#include "link/link.h"
#include "link/worker.h"
#include "named_block.h"
#include "platform/sleeper.h"
#include "preview_port.h"
#include "version.h"

namespace {

void printUsage(std::ostream& out) {
  out << "Usage: tachyra-preview [--two-modules] [--block-name NAME [--block-layout KIND]]\n"
         "Waits for the simulator's shared memory and prints the frame of every pass, as the\n"
         "bridge would send it to a board that holds no button. Ctrl-C ends it.\n"
         "  --two-modules      two modules instead of one\n"
         "  --block-name NAME  read the block NAME instead of the games' $pcars$ and $pcars2$\n"
         "  --block-layout KIND  its layout: first or later (by default the later one for\n"
         "                     $pcars2$, the first for any other name)\n"
         "  --help             print this help and exit\n"
         "  --version          print the version and exit\n";
}

// The worker loads the button table and writes the defaults when there is none: a folder of
// the preview's own keeps that away from the user's "buttons.cfg". No button is ever pressed,
// so the table's lines never show.
class ScratchFolder {
 public:
  ScratchFolder() {
    std::random_device random;
    // A fresh name each time: create_directory fails on one that exists.
    do {
      path_ =
          std::filesystem::temp_directory_path() / ("tachyra-preview-" + std::to_string(random()));
    } while (!std::filesystem::create_directory(path_));
  }
  ~ScratchFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

}  // namespace

int main(int argc, char** argv) {
  using namespace tachyra;
  SettingsSnapshot settings{.portName = "preview",
                            .unitText = "Metric",
                            .displayText = "RPM",
                            .ldisplayText = "Lap",
                            .rdisplayText = "Position",
                            .thresholds = ledThresholdsFromSliders(100, 5),
                            .indexes = {}};
  std::optional<std::string> blockName;
  std::optional<BlockKind> blockLayout;
  for (int arg = 1; arg < argc; ++arg) {
    if (std::strcmp(argv[arg], "--two-modules") == 0) {
      settings.indexes.module = 1;
    } else if (std::strcmp(argv[arg], "--block-name") == 0 && arg + 1 < argc &&
               argv[arg + 1][0] != '\0') {
      blockName = argv[++arg];
    } else if (std::strcmp(argv[arg], "--block-layout") == 0 && arg + 1 < argc &&
               (std::strcmp(argv[arg + 1], "first") == 0 ||
                std::strcmp(argv[arg + 1], "later") == 0)) {
      blockLayout = std::strcmp(argv[++arg], "later") == 0 ? BlockKind::Later : BlockKind::First;
    } else if (std::strcmp(argv[arg], "--help") == 0) {
      printUsage(std::cout);
      return 0;
    } else if (std::strcmp(argv[arg], "--version") == 0) {
      std::cout << "tachyra-preview " << ver << '\n';
      return 0;
    } else {
      std::string reason = "unknown argument: " + std::string(argv[arg]);
      if (std::strcmp(argv[arg], "--block-name") == 0) reason = "--block-name needs a name";
      if (std::strcmp(argv[arg], "--block-layout") == 0) {
        reason = "--block-layout takes first or later";
      }
      std::cerr << tools::usageErrorText("tachyra-preview", reason);
      return tools::exitUsage;
    }
  }
  if (blockLayout && !blockName) {
    std::cerr << tools::usageErrorText("tachyra-preview", "--block-layout goes with --block-name");
    return tools::exitUsage;
  }
  // A stop request wakes the main thread through the window's wake-up, static to last as long
  // as the handler.
  static const WakeEvent wake;
  const std::atomic<int>& stopRequests = tools::countStopRequests(tools::HangUp::keepDefault, wake);

  try {
    const ScratchFolder scratch;
    DashboardState dashboard;
    cli::ConsoleWindow window(std::cout, wake);
    preview::PreviewPort port(
        [&window](std::string_view frame) { window.printField("frame", frame); },
        hasTwoModules(settings.indexes.module));
    port.open(settings.portName);
    Link link(port);
    cli::NamedBlockSystem sharedMemory(
        blockName, blockLayout.value_or(cli::layoutOfName(blockName.value_or(""))));

    std::atomic<bool> finished{false};
    WorkerEnd end;
    std::jthread worker([&] {
      WorkerContext context{.link = link,
                            .counters = dashboard.counters,
                            .module2 = dashboard.module2,
                            .choices = dashboard.choices,
                            .window = window,
                            .sleeper = systemSleeper(),
                            .sharedMemory = sharedMemory,
                            .buttonTablePath = scratch.path() / buttonTableFileName};
      end = runTelemetryWorker(context, settings);
      finished = true;
      // Wakes the main thread's wait for tasks.
      window.post([] {});
    });
    window.runTasksUntil([&] { return finished || stopRequests.load() != 0; });
    if (!finished) {
      // As Disconnect: the stop, then the reset frame, which is the last frame.
      link.stopRequested = true;
      writeFrame(link, resetFrame(settings.indexes.module));
    }
    worker.join();
    return end.from == WorkerState::Mapping ? 1 : 0;
  } catch (const std::exception& error) {
    std::cerr << "tachyra-preview: " << error.what() << '\n';
    return 1;
  }
}
